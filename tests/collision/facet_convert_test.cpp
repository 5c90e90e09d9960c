#include "collision/facet_convert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "collision/facetconv_abi.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "platform/module_library.h"
#include "platform/platform.h"
#include "tests/collision/poly_test_support.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

TEST(FacetConvertConfigPath, UnitFolderUnderTheConfigurationDirectory) {
  struct Case {
    const char* dir;
    int inch;
    const char* path;
  } cases[] = {
      {"C:\\cfg\\", 0, "C:\\cfg\\metric.cfg/zrfctr.cfg"},
      {"cfg", 0, "cfg/metric.cfg/zrfctr.cfg"},
      {"cfg/", 1, "cfg/inch.cfg/zrfctr.cfg"},
      {"/opt/kx/cfg", 7, "/opt/kx/cfg/inch.cfg/zrfctr.cfg"},
      {"", 0, "metric.cfg/zrfctr.cfg"},
      {nullptr, 1, "inch.cfg/zrfctr.cfg"},
      {" cfg", 0, " cfgmetric.cfg/zrfctr.cfg"},  // a leading blank adds no separator
  };
  for (const Case& c : cases) EXPECT_EQ(facetConvertConfigPath(c.dir, c.inch), c.path) << (c.dir ? c.dir : "null");
}

// The recording module lives in out/probe/; the test runs in a scratch folder holding both unit
// configurations.
class FacetConvertTest : public testing::PolyFileTest {
 protected:
  void SetUp() override {
    PolyFileTest::SetUp();
    cfg_ = (dir_.path / "cfg").string();
    dir_.write("cfg/metric.cfg/zrfctr.cfg", "# metric\n");
    dir_.write("cfg/inch.cfg/zrfctr.cfg", "# inch\n");
    log_ = (dir_.path / "probe.log").string();
  }
  std::string log() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int convert(const char* moduleDir, int inch = 0, const char* cfg = nullptr) {
    return facetConvertThroughModule("blade.tqd", "blade.3df", cfg ? cfg : cfg_.c_str(), inch, moduleDir, 0.01, 2.5);
  }
  std::string cfg_;
  std::string log_;
  testing::EnvironmentValue logVar_{"KX_PROBE_LOG", nullptr};
  testing::EnvironmentValue resultVar_{"KX_PROBE_RESULT", nullptr};
  const std::string probeDir_ = KX_OUT_DIR "/probe";
  const std::string probe_ = probeDir_ + "/" + facetconv_abi::kModule3Name;
};

TEST_F(FacetConvertTest, ModuleGetsItsSevenArgumentsAndIsReleased) {
  setenv("KX_PROBE_LOG", log_.c_str(), 1);
  struct Case {
    std::string dir;
    int inch;
    const char* result;
    int expected;
  } cases[] = {
      {probeDir_, 0, nullptr, 0},
      {probeDir_ + "/", 1, "3", 3},
      {probeDir_, 0, "-7", -7},  // the module's own failure passes through
  };
  std::string expectedLog;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    if (c.result)
      setenv("KX_PROBE_RESULT", c.result, 1);
    else
      unsetenv("KX_PROBE_RESULT");
    EXPECT_EQ(convert(c.dir.c_str(), c.inch), c.expected);
    EXPECT_EQ(platform::libraryFindLoaded(probe_.c_str()), nullptr);
    expectedLog +=
        "blade.tqd|0.01|" + cfg_ + (c.inch ? "/inch.cfg" : "/metric.cfg") + "/zrfctr.cfg|2.5|blade.3df|100|0\n";
  }
  EXPECT_EQ(log(), expectedLog);
  EXPECT_TRUE(messages().empty());
}

TEST_F(FacetConvertTest, WithoutADirectoryTheModuleBesideOursIsTaken) {
  setenv("KX_PROBE_LOG", log_.c_str(), 1);
  // No other test of this program stores the directory; the first store is the one that counts.
  platform::storeModuleDirectory((probeDir_ + "/libkxRvt7.so").c_str());
  ASSERT_EQ(platform::moduleDirectory(), probeDir_ + "/");
  // A bare name would be found in the working directory or along the search path: with a module of
  // that name (without the entry) in the working directory, the one beside ours must be called.
  fs::copy_file(fs::path(KX_OUT_DIR) / facetconv_abi::kModuleName, dir_.path / facetconv_abi::kModule3Name);
  for (const char* dir : {"", " elsewhere", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(dir ? dir : "null");
    EXPECT_EQ(convert(dir), 0);
  }
  std::string line = "blade.tqd|0.01|" + cfg_ + "/metric.cfg/zrfctr.cfg|2.5|blade.3df|100|0\n";
  EXPECT_EQ(log(), line + line + line);
}

TEST_F(FacetConvertTest, FailuresGiveMinusOne) {
  setenv("KX_PROBE_LOG", log_.c_str(), 1);
  // A library of the module's name without its entry.
  fs::create_directories(dir_.path / "noentry");
  const fs::path noEntry = dir_.path / "noentry" / facetconv_abi::kModule3Name;
  fs::copy_file(fs::path(KX_OUT_DIR) / facetconv_abi::kModuleName, noEntry);
  // A file of the module's name that is no library.
  dir_.write("broken/tqd3dfmt.dll", "not a library");
  const std::string missingCfg = (dir_.path / "nocfg").string();
  struct Case {
    const char* name;
    std::string cfg, dir;
    std::string message;  // empty: none
  } cases[] = {
      {"configuration missing", missingCfg, probeDir_, "333," + missingCfg + "/metric.cfg/zrfctr.cfg"},
      {"module missing", cfg_, (dir_.path / "none").string(), "333," + (dir_.path / "none/tqd3dfmt.dll").string()},
      {"module without the entry", cfg_, noEntry.parent_path().string(), ""},
      {"module that does not load", cfg_, (dir_.path / "broken").string(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearMessages();
    EXPECT_EQ(convert(c.dir.c_str(), 0, c.cfg.c_str()), -1);
    if (c.message.empty()) {
      EXPECT_TRUE(messages().empty());
    } else {
      ASSERT_EQ(messages().size(), 1u);
      EXPECT_EQ(messages()[0], c.message);
    }
  }
  EXPECT_EQ(platform::libraryFindLoaded(noEntry.c_str()), nullptr);
  EXPECT_FALSE(fs::exists(log_));  // the probe was never called
}

TEST_F(FacetConvertTest, AModuleHeldElsewhereStaysLoaded) {
  platform::LibraryHandle held = platform::libraryLoad(probe_.c_str());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(convert(probeDir_.c_str()), 0);
  EXPECT_EQ(convert(probeDir_.c_str()), 0);
  EXPECT_EQ(platform::libraryFindLoaded(probe_.c_str()), held);
  platform::libraryFree(held);
  EXPECT_EQ(platform::libraryFindLoaded(probe_.c_str()), nullptr);
}

// Held for a job, the module is loaded at the first conversion, called for each, and let go when the hold
// ends or is released, the one without the entry too; outside a hold each conversion lets it go again.
TEST_F(FacetConvertTest, HeldModuleIsLoadedOnceAndReleasedAtTheEnd) {
  setenv("KX_PROBE_LOG", log_.c_str(), 1);
  fs::create_directories(dir_.path / "noentry");
  const fs::path noEntry = dir_.path / "noentry" / facetconv_abi::kModule3Name;
  fs::copy_file(fs::path(KX_OUT_DIR) / facetconv_abi::kModuleName, noEntry);
  {
    const FacetConverterHold hold;
    EXPECT_EQ(convert(probeDir_.c_str()), 0);
    const platform::LibraryHandle first = platform::libraryFindLoaded(probe_.c_str());
    EXPECT_NE(first, nullptr);
    setenv("KX_PROBE_RESULT", "-7", 1);
    EXPECT_EQ(convert(probeDir_.c_str()), -7);
    unsetenv("KX_PROBE_RESULT");
    EXPECT_EQ(platform::libraryFindLoaded(probe_.c_str()), first);
    EXPECT_EQ(convert(noEntry.parent_path().c_str()), -1);
    EXPECT_EQ(convert((dir_.path / "none").c_str()), -1);
    // Released before the hold ends: let go at once, and a later conversion keeps its module anew.
    facetConvertersRelease();
    EXPECT_EQ(platform::libraryFindLoaded(probe_.c_str()), nullptr);
    EXPECT_EQ(platform::libraryFindLoaded(noEntry.c_str()), nullptr);
    EXPECT_EQ(convert(probeDir_.c_str()), 0);
    EXPECT_NE(platform::libraryFindLoaded(probe_.c_str()), nullptr);
  }
  EXPECT_EQ(platform::libraryFindLoaded(probe_.c_str()), nullptr);
  EXPECT_EQ(platform::libraryFindLoaded(noEntry.c_str()), nullptr);
  const std::string line = "blade.tqd|0.01|" + cfg_ + "/metric.cfg/zrfctr.cfg|2.5|blade.3df|100|0\n";
  EXPECT_EQ(log(), line + line + line);
  EXPECT_EQ(convert(probeDir_.c_str()), 0);
  EXPECT_EQ(platform::libraryFindLoaded(probe_.c_str()), nullptr);
}

// Released while a conversion is inside it, a held module stays loaded until that conversion lets it go.
TEST_F(FacetConvertTest, ReleasedWhileInUseTheModuleStaysUntilItsConversionEnds) {
  setenv("KX_PROBE_LOG", log_.c_str(), 1);
  const std::string go = (dir_.path / "go").string();
  const FacetConverterHold hold;
  int result = -99;
  {
    const testing::EnvironmentValue wait("KX_PROBE_WAIT", go.c_str());
    std::thread inside([&] { result = convert(probeDir_.c_str()); });
    // Bounded: a probe that never starts must not hang the suite.
    bool entered = false;
    for (int waited = 0; waited < 10000 && !(entered = !log().empty()); ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(entered);
    facetConvertersRelease();
    if (entered) {
      EXPECT_NE(platform::libraryFindLoaded(probe_.c_str()), nullptr) << "a conversion is inside it";
    }
    dir_.write("go", "");
    inside.join();
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(platform::libraryFindLoaded(probe_.c_str()), nullptr) << "let go by its last user";
  EXPECT_EQ(convert(probeDir_.c_str()), 0);
  EXPECT_NE(platform::libraryFindLoaded(probe_.c_str()), nullptr) << "a later conversion holds it anew";
}

// A conversion asked for ahead: what it says, and what the asking thread says from the ask on, go out at
// land() in the order a conversion made at the ask gives, whether another thread made it before or
// land() makes it; after land() the asking thread's messages go straight out again.
TEST_F(FacetConvertTest, ConversionAheadSpeaksInItsPlace) {
  const std::string none = (dir_.path / "none").string();
  const std::string missingModule = std::to_string(message_id::kConverterNotLoaded) + ",";
  for (const bool elsewhere : {true, false}) {
    SCOPED_TRACE(elsewhere ? "made by another thread" : "made at land");
    clearMessages();
    ConversionAhead ahead("part.tqd", "part.3df", none.c_str(), 0.01);
    messageNumberValue(message_level::kError, 9001, "* said after the ask", 0.0);
    if (elsewhere) {
      bool made = true;
      std::thread other([&] { made = ahead.run(); });
      other.join();
      EXPECT_FALSE(made);
    }
    EXPECT_TRUE(messages().empty()) << "held until land";
    EXPECT_FALSE(ahead.land());
    EXPECT_FALSE(ahead.land()) << "once";
    messageNumberValue(message_level::kError, 9002, "* said after land", 0.0);
    const std::vector<std::string> said = messages();
    ASSERT_EQ(said.size(), 3u);
    EXPECT_EQ(said[0].rfind(missingModule, 0), 0u) << said[0];
    EXPECT_EQ(said[1].rfind("9001,", 0), 0u) << said[1];
    EXPECT_EQ(said[2].rfind("9002,", 0), 0u) << said[2];
  }
  // A slot holds the ask; its end lands what was not landed.
  clearMessages();
  {
    const ConversionAheadSlot slot;
    ASSERT_TRUE(conversionAheadArmed());
    conversionAheadAsk("part.tqd", "part.3df", none.c_str(), 0.01);
    ASSERT_NE(conversionAhead(), nullptr);
    messageNumberValue(message_level::kError, 9001, "* said after the ask", 0.0);
    EXPECT_TRUE(messages().empty());
  }
  EXPECT_FALSE(conversionAheadArmed());
  EXPECT_EQ(conversionAhead(), nullptr);
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_EQ(messages()[0].rfind(missingModule, 0), 0u) << messages()[0];
}

}  // namespace
}  // namespace kx
