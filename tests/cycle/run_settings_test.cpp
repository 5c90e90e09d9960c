/*
 * Tests how a run turns its cycle parameters into five-axis run settings and their collaborators.
 * deriveRunSettings fills FiveAxisSettings and rewrites some parameters, and
 * readCycleConfiguration settles the collision-check keywords. The NC header announces a clearance
 * feed, tempDirFilePath joins paths, and a conversion module loaded at run time turns a
 * trimmed-surface exchange file into a facet file. Each test opens and closes the shared run state
 * through beginRunState and endRunState, and table cases reset the parameters before each row.
 * Later tests run a whole blade fillet to see its settings freed, and load an STL into a copy of
 * the cycle's facet model to fill a height grid.
 */
#include "settings/run_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "collision/collision_settings.h"
#include "collision/facet_convert.h"
#include "collision/facet_loader.h"
#include "collision/facet_model.h"
#include "collision/facetconv_abi.h"
#include "cycle/cycle_parameters_setup.h"
#include "cycle/kernel_library.h"
#include "cycle/run_setup.h"
#include "cycle/tool_description_setup.h"
#include "fillet/height_grid.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "geom/work_frames.h"
#include "orient/orient_state.h"
#include "output/nc_feed.h"
#include "output/nc_output.h"
#include "platform/platform.h"
#include "settings/cycle_parameters.h"
#include "tests/alloc_failure.h"
#include "tests/cycle/run_state.h"
#include "tests/cycle/scratch_files.h"
#include "tests/output/record_capture.h"

namespace kx {
namespace {

// Writes text into a fixed text field, truncating it to kTextFieldSize bytes including the
// terminator.
void setText(char* field, const char* text) { std::snprintf(field, kTextFieldSize, "%s", text); }

class RunSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { test::beginRunState(c_); }
  void TearDown() override { test::endRunState(); }
  // Values of records with code 101 on event 0, which the tests treat as messages to the host.
  std::vector<std::string> messages() const {
    std::vector<std::string> m;
    for (const test::Captured& r : c_.log.records)
      if (r.eventId == 0 && r.record.code() == 101) m.push_back(r.record.value());
    return m;
  }
  test::CaptureCycle c_;
};

// One table row: given edits the parameters before derivation, and check inspects the run settings
// and the parameters after it.
struct DeriveCase {
  const char* name;
  std::function<void(CycleParameters&)> given;
  std::function<void(const FiveAxisSettings&, const CycleParameters&)> check;
};

TEST_F(RunSettingsTest, DeriveRunSettingsTable) {
  const DeriveCase cases[] = {
      {"clear mode takes the clear radius",
       [](CycleParameters& p) {
         // clearMode 1 makes the clear radius of 40 the clearance plane instead of sichebene 100.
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
       [](const FiveAxisSettings& s, const CycleParameters&) { EXPECT_NEAR(s.macro.macroInAngle, kPi / 2, 1e-15); }},
      {"check z lift -1 keeps 1", [](CycleParameters& p) { p.checkZlift = -1; },
       [](const FiveAxisSettings& s, const CycleParameters&) { EXPECT_EQ(s.checkZLift, 1); }},
      {"check z lift 0 sets 0", [](CycleParameters& p) { p.checkZlift = 0; },
       [](const FiveAxisSettings& s, const CycleParameters&) { EXPECT_EQ(s.checkZLift, 0); }},
      {"smoothing fixes the axis tolerance",
       [](CycleParameters& p) {
         // With smoothing on, the axis tolerance comes out as 0.1, whatever compAxval says.
         p.smooth5ax = 1;
         p.compAxval = 0.5;
       },
       [](const FiveAxisSettings& s, const CycleParameters&) { EXPECT_EQ(s.axisTolerance, 0.1); }},
      {"edge feeds equal to the feed are switched off",
       [](CycleParameters& p) {
         // An edge feed equal to the main feed xvorschub, with no lead, trail or automatic edge
         // feed, is set to 0.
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
         // Zero stock width with step horizustel 2 and three entry passes: the width is widened to
         // just under 4 and the passes are cut to 2.
         p.stockWidth = 0;
         p.horizustel = 2;
         p.zustellArt = 1;
         p.entryPathCt = 3;
       },
       [](const FiveAxisSettings&, const CycleParameters& p) {
         EXPECT_NEAR(p.stockWidth, 3.99999, 1e-12);
         EXPECT_EQ(p.entryPathCt, 2);
       }},
      // Its levels reach from hub to shroud: an entry pass would stand in the shroud or cut a pass twice.
      {"a complete run has no entry passes and keeps its stock",
       [](CycleParameters& p) {
         p.complete = 1;
         p.stockWidth = 0;
         p.horizustel = 2;
         p.zustellArt = 1;
         p.entryPathCt = 3;
       },
       [](const FiveAxisSettings&, const CycleParameters& p) {
         EXPECT_EQ(p.stockWidth, 0.0);
         EXPECT_EQ(p.entryPathCt, 0);
       }},
      {"clear feed -1 keeps 9999", [](CycleParameters& p) { p.clearFeedrate = -1; },
       [](const FiveAxisSettings& s, const CycleParameters&) {
         // A clear feed of -1 gives 9999 in the run settings, and the same value reaches the NC
         // tool settings.
         EXPECT_EQ(s.clearFeedrate, 9999.0);
         EXPECT_EQ(ncToolSettings().clearanceFeed, 9999.0);
       }},
      {"flat cutter with allowance becomes a torus",
       [](CycleParameters& p) {
         // A flat cutter (frtyp 2) with allowance 0.3 becomes a torus in the facet model with
         // corner radius 0.3. The run settings keep the cutter radius of 4, without the allowance.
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
      {"the tool contour stands for holder and head", [](CycleParameters& p) { setText(p.toolContour, "holder.tqd"); },
       [](const FiveAxisSettings&, const CycleParameters& p) {
         // A tool contour alone fills both holderTqd and headTqd, and wcoll stays 0.
         EXPECT_STREQ(p.holderTqd, "holder.tqd");
         EXPECT_STREQ(p.headTqd, "holder.tqd");
         EXPECT_EQ(p.wcoll, 0);
       }},
      {"the part facet file stands for missing holder and head files",
       [](CycleParameters& p) {
         // The given holder3df is kept, the missing head3df falls back to the part file approx,
         // and wcoll becomes 1. The precision of 0.02 becomes the assembly's tolerance, and the
         // tool length mode becomes 1.
         setText(p.approx, "part.3df");
         setText(p.holder3df, "holder.3df");
         p.precision = 0.02;
       },
       [](const FiveAxisSettings&, const CycleParameters& p) {
         EXPECT_STREQ(p.holder3df, "holder.3df");
         EXPECT_STREQ(p.head3df, "part.3df");
         EXPECT_EQ(p.wcoll, 1);
         EXPECT_EQ(toolAssemblyCollision().kind3Tolerance, 0.02);
         EXPECT_EQ(toolLengthSettings().toolLengthMode, 1);
       }},
      {"the tool-length check creates its analysis",
       [](CycleParameters& p) {
         // Check mode 2 allocates a tool length analysis; with an increment of 0.01 the test
         // expects a step of 0.1.
         p.toolCollCheck = 2;
         p.toolLengthIncr = 0.01;
       },
       [](const FiveAxisSettings&, const CycleParameters&) {
         EXPECT_EQ(toolCollCheck(), 2);
         ASSERT_NE(toolLengthAnalysis(), nullptr);
         EXPECT_EQ(toolLengthAnalysis()->step, 0.1);
       }},
      {"without the tool-length check no analysis", [](CycleParameters& p) { p.toolCollCheck = 0; },
       [](const FiveAxisSettings&, const CycleParameters&) { EXPECT_EQ(toolLengthAnalysis(), nullptr); }},
      {"a start point without height takes the clearance plane",
       [](CycleParameters& p) {
         // A height of -100000 counts as not given and is replaced by sichebene.
         p.startpt[2] = -100000.0;
         p.sichebene = 70.0;
       },
       [](const FiveAxisSettings&, const CycleParameters& p) { EXPECT_EQ(p.startpt[2], 70.0); }},
      {"an extra facet file without a count counts one", [](CycleParameters& p) { setText(p.extra3df, "extra.3df"); },
       [](const FiveAxisSettings&, const CycleParameters& p) { EXPECT_EQ(p.extraCount, 1); }},
      {"an extra facet file name beginning with a blank is none",
       [](CycleParameters& p) { setText(p.extra3df, " extra.3df"); },
       [](const FiveAxisSettings&, const CycleParameters& p) { EXPECT_EQ(p.extraCount, 0); }},
      {"a failed extra conversion drops the extra model",
       [](CycleParameters& p) {
         // The extra tqd file does not exist, so its conversion fails and extraCount falls back to
         // 0.
         p.extraCount = 1;
         setText(p.extraTqd, "no-such-extra.tqd");
       },
       [](const FiveAxisSettings&, const CycleParameters& p) { EXPECT_EQ(p.extraCount, 0); }},
      {"singular keyword frames are reported and the run goes on", [](CycleParameters& p) { p.nckoX[0] = 0.0; },
       [](const FiveAxisSettings& s, const CycleParameters&) {
         // A zero nckoX makes the keyword frames unusable: framesValid becomes 0, linkMode becomes
         // 2, and derivation still completes.
         EXPECT_EQ(workFrames().framesValid, 0);
         EXPECT_EQ(s.linkMode, 2);
       }},
  };
  // Each row starts from reset parameters and no tool length analysis, because both persist
  // between rows. deriveRunSettings works on the settings that fiveAxisSettingsCreate made just
  // before, reached again through runSettings().
  for (const DeriveCase& c : cases) {
    SCOPED_TRACE(c.name);
    resetCycleParameters();
    toolLengthAnalysisFree();
    c.given(cycleParametersForSetup());
    ASSERT_NE(fiveAxisSettingsCreate(), nullptr);
    deriveRunSettings();
    c.check(*runSettings(), cycleParameters());
  }
}

// The minimum step (the model's clearance) comes out as 0.8 times the precision, so 0.01 gives
// 0.008 with no message. Below 0.0001 it is raised with message 514. Above the maximum step of
// 1.0, the maximum is raised to match with message 515, so 2.0 gives 1.6 for both.
TEST_F(RunSettingsTest, StepWidthsAreCorrectedWithAMessage) {
  struct Case {
    double precision;
    double minStep, maxStep;
    const char* message;  // the correction's message, or null
  } cases[] = {{0.0001, 0.0001, 1.0, "514,0.000100"}, {0.01, 0.008, 1.0, nullptr}, {2.0, 1.6, 1.6, "515,1.600000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.precision);
    resetCycleParameters();
    c_.log.records.clear();
    cycleParametersForSetup().precision = c.precision;
    setText(cycleParametersForSetup().approx, "part.3df");
    fiveAxisSettingsCreate();
    deriveRunSettings();
    EXPECT_NEAR(cycleFacetModel().clearance, c.minStep, 1e-15);
    EXPECT_NEAR(cycleFacetModel().maxStep, c.maxStep, 1e-15);
    const std::vector<std::string> m = messages();
    const bool corrected = std::any_of(
        m.begin(), m.end(), [](const std::string& t) { return t.rfind("514,", 0) == 0 || t.rfind("515,", 0) == 0; });
    if (c.message)
      EXPECT_NE(std::find(m.begin(), m.end(), c.message), m.end());
    else
      EXPECT_FALSE(corrected);
  }
}

// toolCollCheck -1 becomes 0 and leaves collCheck5ax as given. 2 stays 2 and switches collCheck5ax
// on. 0 switches collCheck5ax off.
TEST_F(RunSettingsTest, ToolCollisionCheckKeywords) {
  struct Case {
    std::int16_t toolCollCheck, collCheck;
    std::int16_t expectToolCollCheck, expectCollCheck;
  } cases[] = {{-1, 1, 0, 1}, {-1, 0, 0, 0}, {2, 0, 2, 1}, {0, 1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.toolCollCheck) + "/" + std::to_string(c.collCheck));
    resetCycleParameters();
    cycleParametersForSetup().toolCollCheck = c.toolCollCheck;
    cycleParametersForSetup().collCheck5ax = c.collCheck;
    readCycleConfiguration();
    EXPECT_EQ(cycleParameters().toolCollCheck, c.expectToolCollCheck);
    EXPECT_EQ(cycleParameters().collCheck5ax, c.expectCollCheck);
  }
}

// copyNcToolSettings runs first because the header reads ncToolSettings. The clearanceFeedrate
// alias is defined only for a nonzero feed: -1 is announced as 9999, and 0 gives no definition.
TEST_F(RunSettingsTest, HeaderAnnouncesTheClearanceFeedOnlyWhenThereIsOne) {
  struct Case {
    double keyword;
    const char* expected;  // the aliasDef value, or null for none
  } cases[] = {{-1, "clearanceFeedrate,FX,9999,1"}, {0, nullptr}, {500, "clearanceFeedrate,FX,500,1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    resetCycleParameters();
    cycleParametersForSetup().clearFeedrate = c.keyword;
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

// A separator is added only when the directory lacks a trailing slash or backslash; an empty
// directory gives the bare name.
TEST_F(RunSettingsTest, TempDirFilePathJoins) {
  struct Case {
    const char* dir;
    const char* expected;
  } cases[] = {{"/tmp/w", "/tmp/w/blade.3df"},
               {"/tmp/w/", "/tmp/w/blade.3df"},
               {"c:\\w\\", "c:\\w\\blade.3df"},
               {"", "blade.3df"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    std::snprintf(cycleParametersForSetup().tmpDir, kTextFieldSize, "%s", c.dir);
    char out[kTextFieldSize];
    EXPECT_EQ(tempDirFilePath("blade.3df", out, sizeof out), 1);
    EXPECT_STREQ(out, c.expected);
  }
  // A directory that fills the field leaves no room for the name.
  std::memset(cycleParametersForSetup().tmpDir, 'd', kTextFieldSize - 1);
  cycleParametersForSetup().tmpDir[kTextFieldSize - 1] = '\0';
  char out[kTextFieldSize];
  // When directory and name do not fit, the call returns 0 and leaves the output empty.
  EXPECT_EQ(tempDirFilePath("extra.3df", out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  // "*EXTRA_3DF" built from it would overrun its field: the conversion fails instead.
  EXPECT_EQ(convertExtraFacetFile("extra.tqd", 0.01), -1);
  EXPECT_STREQ(cycleParameters().extra3df, "");
}

// The conversion module beside ours turns the exchange file of a trimmed plane into facets.
class ConversionTest : public RunSettingsTest {
 protected:
  // The base SetUp runs first so the shared run state exists before the folder and module path are
  // prepared.
  void SetUp() override {
    RunSettingsTest::SetUp();
    // One folder per test: ctest runs the tests in parallel processes.
    dir_ = std::filesystem::path(KX_OUT_DIR) / "conversion_test" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    out_ = (dir_ / "converted.3df").string();
    // Gives the build output as the module's own directory, which an empty or blank-led directory
    // falls back to below.
    storeModuleDirectory(KX_OUT_DIR "/module.so");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    RunSettingsTest::TearDown();
  }
  // The file holds the facets of the sample: the plane z = 0 trimmed to the square 1..9.
  static void expectSampleFacets(const std::string& name) {
    FacetModel model;
    // The loader needs a cutter pointer on the model, so a local one is attached before loading.
    facetModelInit(&model, kFacetModelQuads);
    CutterGeometry cutter;
    model.cutter = &cutter;
    ASSERT_EQ(facetModelLoad(&model, name.c_str()), 0) << name;
    EXPECT_GT(model.quadCount, 0);
    const double lo[3] = {1, 1, 0}, hi[3] = {9, 9, 0};
    for (int a = 0; a < 3; ++a) {
      EXPECT_DOUBLE_EQ(model.boxMin[a], lo[a]);
      EXPECT_DOUBLE_EQ(model.boxMax[a], hi[a]);
    }
    facetModelFreeData(&model);
  }
  std::filesystem::path dir_;
  std::string out_;
  const std::string source_ = std::string(KX_TEST_DATA_DIR) + "/two_faces.tqd";
  const std::string modulePath_ = std::string(KX_OUT_DIR) + "/" + facetconv_abi::kModuleName;
};

TEST_F(ConversionTest, ModuleConvertsTheFileAndIsReleased) {
  // An empty directory or one beginning with a blank means the module's own directory.
  const char* dirs[] = {KX_OUT_DIR, KX_OUT_DIR "/", "", " /elsewhere"};
  for (const char* dir : dirs) {
    SCOPED_TRACE(dir);
    std::remove(out_.c_str());
    EXPECT_EQ(convertTqdToFacetFile(source_.c_str(), out_.c_str(), dir, 0.25), 0);
    expectSampleFacets(out_);
    // After every call the module is unloaded again, so no handle to it stays loaded.
    EXPECT_EQ(platform::libraryFindLoaded(modulePath_.c_str()), nullptr);
  }
}

// The tolerance reaches the module: one it refuses comes back as its result, with no file.
TEST_F(ConversionTest, ModuleResultIsPassedOn) {
  // The module returns -3 for a tolerance it refuses, and both a negative and a zero tolerance are
  // refused. No file is written, and message 517 names the input.
  const int kRefusedTolerance = -3;
  for (double tolerance : {-0.25, 0.0}) {
    SCOPED_TRACE(tolerance);
    c_.log.records.clear();
    EXPECT_EQ(convertTqdToFacetFile(source_.c_str(), out_.c_str(), KX_OUT_DIR, tolerance), kRefusedTolerance);
    EXPECT_FALSE(std::filesystem::exists(out_));
    const std::vector<std::string> m = messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], "517," + source_);
  }
}

// The conversion frees only the handle it loaded itself. A handle the test loaded beforehand stays
// loaded until the test frees it.
TEST_F(ConversionTest, OnlyItsOwnHandleIsReleased) {
  platform::LibraryHandle held = platform::libraryLoad(modulePath_.c_str());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(convertTqdToFacetFile(source_.c_str(), out_.c_str(), KX_OUT_DIR, 0.25), 0);
  EXPECT_EQ(platform::libraryFindLoaded(modulePath_.c_str()), held);
  platform::libraryFree(held);
  EXPECT_EQ(platform::libraryFindLoaded(modulePath_.c_str()), nullptr);
}

// Each failure returns its own code and logs exactly one message. Message 516 carries the module
// path when the module is absent or lacks its entry; message 517 carries the input when the module
// fails.
TEST_F(ConversionTest, FailuresGiveTheirResultAndAMessage) {
  namespace fs = std::filesystem;
  // A library of that name without the entry.
  const fs::path noEntry = dir_;
  // Copies another library under the module's name, so the file loads but has no conversion entry.
  fs::copy_file(fs::path(KX_OUT_DIR) / "tqd3dfmt.dll", noEntry / facetconv_abi::kModuleName);
  struct Case {
    const char* name;
    const char* dir;
    const char* input;
    int result;
    const char* message;
  } cases[] = {
      {"module absent", "/no/such/folder", nullptr, -1, "516,/no/such/folder/tqd3dfdll.dll"},
      {"module without the entry", "", nullptr, kFacetConvNoEntry, "516,"},
      {"module fails: no such input", KX_OUT_DIR, "blade.tqd", -1, "517,blade.tqd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c_.log.records.clear();
    // An empty directory in the table selects the folder holding the copied library.
    const std::string dir = c.dir[0] ? c.dir : noEntry.string();
    const std::string input = c.input ? c.input : source_;
    EXPECT_EQ(convertTqdToFacetFile(input.c_str(), out_.c_str(), dir.c_str(), 0.25), c.result);
    const std::vector<std::string> m = messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].rfind(c.message, 0), 0u) << m[0];
  }
  // No failing case leaves an output file behind.
  EXPECT_FALSE(fs::exists(out_));
}

// The extra file is written as extra.3df in tmpDir, its path is stored in extra3df, and the call
// returns 1. A missing source returns -1.
TEST_F(ConversionTest, ExtraFacetFileGoesToTheTemporaryDirectory) {
  const std::string extra = (dir_ / "extra.3df").string();
  setText(cycleParametersForSetup().tmpDir, dir_.c_str());
  EXPECT_EQ(convertExtraFacetFile(source_.c_str(), 0.05), 1);
  EXPECT_EQ(std::string(cycleParameters().extra3df), extra);
  expectSampleFacets(extra);
  EXPECT_EQ(convertExtraFacetFile("no_such.tqd", 0.05), -1);
}

// The run's record is gone with the run: no pointer to freed settings is left behind. A job without
// geometry ends at its first step, the hub surface.
TEST_F(RunSettingsTest, RunFreesItsSettings) {
  EXPECT_EQ(bladeFilletRun(), -1);
  EXPECT_EQ(runSettings(), nullptr);
}

// True when any message begins with the prefix, for example "5800," for the hub step.
bool anyStartsWith(const std::vector<std::string>& messages, const std::string& prefix) {
  return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
}

// While allocations fail, the run returns -1 before the hub step (no 5800 message) and leaves no
// settings. The run that follows, with memory, returns -1 only after reaching the hub step.
TEST_F(RunSettingsTest, RunWithoutMemoryForItsSettingsFailsCleanly) {
  {
    test::FailingAllocations failing;
    EXPECT_EQ(bladeFilletRun(), -1);
  }
  // Without settings the computation is not reached: no hub step.
  EXPECT_FALSE(anyStartsWith(messages(), "5800,"));
  EXPECT_EQ(runSettings(), nullptr);
  EXPECT_EQ(bladeFilletRun(), -1);
  EXPECT_TRUE(anyStartsWith(messages(), "5800,"));
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// A binary STL of the square [-10, 10]^2 at height z, two triangles.
void writePlateStl(const std::string& path, float z) {
  // Binary STL layout: an 80-byte header, a uint32 triangle count, then for each triangle a
  // normal, nine vertex floats and a 2-byte attribute, all in host byte order.
  std::ofstream out(path, std::ios::binary);
  const char header[80] = {};
  out.write(header, sizeof header);
  const std::uint32_t count = 2;
  out.write(reinterpret_cast<const char*>(&count), 4);
  const float tris[2][9] = {{-10, -10, z, 10, -10, z, 10, 10, z}, {-10, -10, z, 10, 10, z, -10, 10, z}};
  for (const auto& t : tris) {
    const float normal[3] = {0, 0, 1};
    out.write(reinterpret_cast<const char*>(normal), sizeof normal);
    out.write(reinterpret_cast<const char*>(t), sizeof t);
    const std::uint16_t attr = 0;
    out.write(reinterpret_cast<const char*>(&attr), 2);
  }
}

// The computation copies its blade from the cycle's model and drops cutters on triangles: a copy loads
// triangles, and a plate far above z = 0 is found under every cell, not left as a gap.
TEST_F(RunSettingsTest, CycleModelCopiesLoadTrianglesAndPlaceAboveZero) {
  testing::ScratchDir dir;
  const std::string stl = (dir.path / "plate.stl").string();
  writePlateStl(stl, 50.0f);
  FacetModel* copy = facetModelCopy(&cycleFacetModel());
  ASSERT_NE(copy, nullptr);
  // The copy's facets are detached before loading, so the STL load fills it afresh.
  facetModelDetachFacets(copy);
  ASSERT_EQ(facetModelLoad(copy, stl.c_str()), kFacetLoadOk);
  EXPECT_EQ(copy->kind, kFacetModelTriangles);
  ASSERT_NE(copy->mesh, nullptr);
  EXPECT_EQ(copy->mesh->count, 2);
  EXPECT_EQ(copy->quadCount, 0);
  // A grid over -8..8 with 4-unit cells lies wholly inside the plate, so every cell should find it
  // at height 50.
  const double lo[3] = {-8, -8, 0}, hi[3] = {8, 8, 0};
  HeightGrid* grid = heightGridCreate(4.0, lo, hi);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(heightGridFill(grid, copy), 1);
  for (int r = 0; r < grid->rows; ++r)
    for (int c = 0; c < grid->cols; ++c) EXPECT_NEAR(grid->cell(r, c), 50.0, 1e-6) << r << " " << c;
  // Frees the grid, then the copy's facet data, then the copy itself.
  heightGridFree(grid);
  facetModelFreeData(copy);
  facetModelRelease(copy);
}

}  // namespace
}  // namespace kx
