#include "cycle/run_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "collision/facet_model.h"
#include "cycle/cycle_parameters.h"
#include "cycle/messages.h"
#include "cycle/run_setup.h"
#include "output/nc_feed.h"
#include "output/nc_output.h"
#include "tests/output/record_capture.h"

namespace kx {
namespace {

constexpr double kPi = 3.14159265358979323846;

class RunSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetCycleParameters();
    setUnitFactor(1.0);
    c_.listen({0, 10});
    ncOutputStateInit();
    ncSetCycle(&c_.cycle);
    messageSetLevel(nullptr, 9);
  }
  void TearDown() override {
    fiveAxisSettingsFree();
    ncSetCycle(nullptr);
    ncOutputStateInit();
    messageSetLevel(nullptr, 3);
    resetCycleParameters();
    toolLengthSettings() = ToolLengthSettings{};
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> m;
    for (const test::Captured& r : c_.log.records)
      if (r.eventId == 0 && r.record.code() == 101) m.push_back(r.record.value());
    return m;
  }
  test::CaptureCycle c_;
};

struct DeriveCase {
  const char* name;
  std::function<void(CycleParameters&)> given;
  std::function<void(const FiveAxisSettings&, const CycleParameters&)> check;
};

TEST_F(RunSettingsTest, DeriveRunSettingsTable) {
  const DeriveCase cases[] = {
      {"clear mode takes the clear radius",
       [](CycleParameters& p) {
         p.clearMode = 1;
         p.clearRadius = 40;
         p.sichebene = 100;
       },
       [](const FiveAxisSettings& s, const CycleParameters&) { EXPECT_EQ(s.clearancePlane, 40.0); }},
      {"without clear mode the clearance plane",
       [](CycleParameters& p) {
         p.clearRadius = 40;
         p.sichebene = 100;
       },
       [](const FiveAxisSettings& s, const CycleParameters&) { EXPECT_EQ(s.clearancePlane, 100.0); }},
      {"macro angle in radians", [](CycleParameters& p) { p.macroIwin = 90; },
       [](const FiveAxisSettings& s, const CycleParameters&) { EXPECT_NEAR(s.macroInAngle, kPi / 2, 1e-15); }},
      {"check z lift -1 keeps 1", [](CycleParameters& p) { p.checkZlift = -1; },
       [](const FiveAxisSettings& s, const CycleParameters&) { EXPECT_EQ(s.checkZLift, 1); }},
      {"check z lift 0 sets 0", [](CycleParameters& p) { p.checkZlift = 0; },
       [](const FiveAxisSettings& s, const CycleParameters&) { EXPECT_EQ(s.checkZLift, 0); }},
      {"smoothing fixes the axis tolerance",
       [](CycleParameters& p) {
         p.smooth5ax = 1;
         p.compAxval = 0.5;
       },
       [](const FiveAxisSettings& s, const CycleParameters&) { EXPECT_EQ(s.axisTolerance, 0.1); }},
      {"edge feeds equal to the feed are switched off",
       [](CycleParameters& p) {
         p.leadFeedrate = p.trailFeedrate = 0;
         p.edgeAuto = 0;
         p.edgeFeedrate = p.xvorschub;
       },
       [](const FiveAxisSettings&, const CycleParameters& p) {
         EXPECT_EQ(p.leadFeedrate, 0.0);
         EXPECT_EQ(p.edgeFeedrate, 0.0);
       }},
      {"stock width narrower than the step",
       [](CycleParameters& p) {
         p.stockWidth = 0;
         p.horizustel = 2;
         p.zustellArt = 1;
         p.entryPathCt = 3;
       },
       [](const FiveAxisSettings&, const CycleParameters& p) {
         EXPECT_NEAR(p.stockWidth, 3.99999, 1e-12);
         EXPECT_EQ(p.entryPathCt, 2);
       }},
      {"clear feed -1 keeps 9999", [](CycleParameters& p) { p.clearFeedrate = -1; },
       [](const FiveAxisSettings& s, const CycleParameters&) {
         EXPECT_EQ(s.clearFeedrate, 9999.0);
         EXPECT_EQ(ncToolSettings().clearanceFeed, 9999.0);
       }},
      {"flat cutter with allowance becomes a torus",
       [](CycleParameters& p) {
         p.frtyp = 2;
         p.frradius = 4;
         p.aufmass = 0.3;
       },
       [](const FiveAxisSettings& s, const CycleParameters&) {
         EXPECT_EQ(cycleFacetModel().cutter->kind, kCutterTorus);
         EXPECT_NEAR(cycleFacetModel().cutter->cornerRadius, 0.3, 1e-12);
         EXPECT_EQ(s.tool.kind, kCutterTorus);
         EXPECT_EQ(s.cutterRadius, 4.0);  // before the allowance
       }},
  };
  for (const DeriveCase& c : cases) {
    SCOPED_TRACE(c.name);
    resetCycleParameters();
    c.given(cycleParameters());
    ASSERT_NE(fiveAxisSettingsCreate(), nullptr);
    deriveRunSettings();
    c.check(*runSettings(), cycleParameters());
  }
}

TEST_F(RunSettingsTest, TinyPrecisionCorrectsTheStepWithAMessage) {
  cycleParameters().precision = 0.0001;
  std::snprintf(cycleParameters().approx, kTextFieldSize, "part.3df");
  fiveAxisSettingsCreate();
  deriveRunSettings();
  EXPECT_EQ(cycleFacetModel().clearance, 0.0001);
  const std::vector<std::string> m = messages();
  EXPECT_NE(std::find(m.begin(), m.end(), "514,0.000100"), m.end());
}

TEST_F(RunSettingsTest, ToolCollisionCheckKeywords) {
  struct Case {
    std::int16_t toolCollCheck, collCheck;
    std::int16_t expectToolCollCheck, expectCollCheck;
  } cases[] = {{-1, 1, 0, 1}, {-1, 0, 0, 0}, {2, 0, 2, 1}, {0, 1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.toolCollCheck) + "/" + std::to_string(c.collCheck));
    resetCycleParameters();
    cycleParameters().toolCollCheck = c.toolCollCheck;
    cycleParameters().collCheck5ax = c.collCheck;
    readCycleConfiguration();
    EXPECT_EQ(cycleParameters().toolCollCheck, c.expectToolCollCheck);
    EXPECT_EQ(cycleParameters().collCheck5ax, c.expectCollCheck);
  }
}

TEST_F(RunSettingsTest, HeaderAnnouncesTheClearanceFeedOnlyWhenThereIsOne) {
  struct Case {
    double keyword;
    const char* expected;  // the aliasDef value, or null for none
  } cases[] = {{-1, "clearanceFeedrate,FX,9999,1"}, {0, nullptr}, {500, "clearanceFeedrate,FX,500,1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    resetCycleParameters();
    cycleParameters().clearFeedrate = c.keyword;
    copyNcToolSettings();
    c_.log.records.clear();
    ncJobHeader(ncToolSettings());
    std::vector<std::string> defs;
    for (const test::Captured& r : c_.log.records) {
      const std::string v = r.record.value();
      if (std::string(r.record.name()) == "aliasDef" && v.rfind("clearanceFeedrate", 0) == 0) defs.push_back(v);
    }
    EXPECT_EQ(defs, c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{});
  }
}

TEST_F(RunSettingsTest, TempDirFilePathJoins) {
  struct Case {
    const char* dir;
    const char* expected;
  } cases[] = {{"/tmp/w", "/tmp/w/blade.3df"}, {"/tmp/w/", "/tmp/w/blade.3df"}, {"c:\\w\\", "c:\\w\\blade.3df"},
               {"", "blade.3df"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    std::snprintf(cycleParameters().tmpDir, kTextFieldSize, "%s", c.dir);
    char out[kTextFieldSize];
    EXPECT_EQ(tempDirFilePath("blade.3df", out, sizeof out), 1);
    EXPECT_STREQ(out, c.expected);
  }
  // A directory that fills the field leaves no room for the name.
  std::memset(cycleParameters().tmpDir, 'd', kTextFieldSize - 1);
  cycleParameters().tmpDir[kTextFieldSize - 1] = '\0';
  char out[kTextFieldSize];
  EXPECT_EQ(tempDirFilePath("extra.3df", out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  // "*EXTRA_3DF" built from it would overrun its field: the conversion fails instead.
  EXPECT_EQ(convertExtraFacetFile("extra.tqd", 0.01), -1);
  EXPECT_STREQ(cycleParameters().extra3df, "");
}

TEST_F(RunSettingsTest, ConversionModule) {
  EXPECT_EQ(convertTqdToFacetFile("in.tqd", "out.3df", "/no/such/folder", 0.01), -1);
  const std::string out = std::string(KX_OUT_DIR) + "/converted_test.3df";
  const std::string log = std::string(KX_OUT_DIR) + "/facetconv_test.log";
  const std::string source = std::string(KX_TEST_DATA_DIR) + "/facetconv_source.3df";
  std::remove(out.c_str());
  std::remove(log.c_str());
  setenv("KX_FACETCONV_SOURCE", source.c_str(), 1);
  setenv("KX_FACETCONV_LOG", log.c_str(), 1);
  EXPECT_EQ(convertTqdToFacetFile("blade.tqd", out.c_str(), KX_OUT_DIR, 0.25), 0);
  EXPECT_EQ(convertTqdToFacetFile("blade.tqd", out.c_str(), KX_OUT_DIR "/", 0.25), 0);
  unsetenv("KX_FACETCONV_SOURCE");
  unsetenv("KX_FACETCONV_LOG");
  std::ifstream copied(out), logged(log), original(source);
  std::string a, b, line;
  std::getline(copied, a, '\0');
  std::getline(original, b, '\0');
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  std::getline(logged, line);
  EXPECT_EQ(line, "blade.tqd|0.25|" + out + "|100");
}

TEST_F(RunSettingsTest, RunFreesItsSettings) {
  EXPECT_EQ(bladeFilletRun(), 1);
  EXPECT_EQ(runSettings(), nullptr);
}

}  // namespace
}  // namespace kx
