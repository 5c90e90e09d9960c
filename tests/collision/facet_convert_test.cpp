#include "collision/facet_convert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "collision/facetconv_abi.h"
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

}  // namespace
}  // namespace kx
