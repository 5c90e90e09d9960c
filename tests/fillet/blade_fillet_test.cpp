#include "fillet/blade_fillet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "collision/collision_settings.h"
#include "collision/facet_loader.h"
#include "collision/facet_model.h"
#include "collision/tool_assembly.h"
#include "collision/tool_length.h"
#include "cycle/cycle_parameters.h"
#include "cycle/messages.h"
#include "cycle/run_settings.h"
#include "cycle/run_setup.h"
#include "cycle/tool_description.h"
#include "cycle/variable_list.h"
#include "examples/generator/sector_job.h"
#include "fillet/boundary_surface.h"
#include "fillet/fillet_run_state.h"
#include "fillet/fillet_state.h"
#include "geom/curve_list.h"
#include "geom/vec3.h"
#include "geom/work_frames.h"
#include "macro/path_emitter.h"
#include "orient/orient_state.h"
#include "output/nc_output.h"
#include "tests/cycle/scratch_files.h"
#include "tests/output/record_capture.h"

namespace kx {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The sample job's geometry, written once for the suite.
testing::ScratchDir& jobDir() {
  static testing::ScratchDir dir;
  return dir;
}

class BladeFilletTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(sector_job::writeSectorJob(jobDir().path.string()), 0); }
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
    toolLengthAnalysisFree();
    collisionSetPartModelParams(0, 0.0, 0.0);
    setToolCollCheck(0);
    resetWorkFrames();
    toolAssemblyVariants() = ToolAssemblyVariants{};
  }

  // The sample job (names made absolute), then the overrides: a later keyword replaces an earlier one.
  static Entries sampleJob(const Entries& overrides) {
    const std::string sector = (jobDir().path / sector_job::kFolder).string() + "/";
    Entries e = {{"*TMP_DIR", jobDir().path.string()},
                 {"*DLL_DIR", KX_OUT_DIR},
                 {"*SURFACE", sector + sector_job::kBladeFile},
                 {"*HUB_SURFACE_UNTRIMMED", sector + sector_job::kHubFile},
                 {"*APPROX", sector + sector_job::kPartStlFile},
                 {"*PROFIL", sector + sector_job::kSideProfileFile},
                 {"*PRECISION", "0.01"},
                 {"*TQDFACLEN", "0"},
                 {"*FRTYP", "1"},
                 {"*FRRADIUS", "4"},
                 {"*TOOL_TIP", "1"},
                 {"*TOTAL_TOOL_LENGTH", "45"},
                 {"*LENGTH1", "40"},
                 {"*LENGTH2", "20"},
                 {"*DIAMETER1", "30"},
                 {"*DIAMETER2", "16"},
                 {"*COLL_CHECK", "1"},
                 {"*HORIZUSTEL", "1"},
                 {"*STOCK_WIDTH", "2"},
                 {"*RVT7_IPOL", "1"}};
    e.insert(e.end(), overrides.begin(), overrides.end());
    return e;
  }

  // The run's set-up as the cycle makes it, then the computation. Whatever the result, the run state,
  // the part's facets and the height grid are gone afterwards.
  int run(const Entries& overrides) {
    VariableListPtr list;
    for (const auto& [k, v] : sampleJob(overrides))
      list.reset(keywordListAppend(list.release(), k.c_str(), v.c_str(), kVarFromCallFile));
    c_.log.records.clear();
    resetCycleParameters();
    readKeywordList(list.get());
    readCycleConfiguration();
    FiveAxisSettings* settings = runSettingsForSetup();
    EXPECT_NE(settings, nullptr);
    if (!settings) return 0;
    const int r = bladeFilletCompute(settings, &cycleFacetModel());
    EXPECT_EQ(settings->heightGrid, nullptr);
    const FilletRunState& s = filletRunState();
    EXPECT_FALSE(s.hubPlatform || s.shroudPlatform || s.bladeModel || s.bladeModelLocal || s.contactModel ||
                 s.bladeBuckets || s.offsetCurves || s.paths || s.edgeCurves || s.workEdges || s.contactGuide);
    EXPECT_EQ(cycleFacetModel().mesh, nullptr);
    EXPECT_EQ(cycleFacetModel().grid, nullptr);
    fiveAxisSettingsFree();
    return r;
  }
  bool sent(const std::string& prefix) const {
    for (const test::Captured& r : c_.log.records)
      if (r.eventId == 0 && r.record.code() == 101 && std::string(r.record.value()).rfind(prefix, 0) == 0) return true;
    return false;
  }
  test::CaptureCycle c_;
};

// Each exit of the set-up: its result and its message. Run twice: nothing of a run is left for the next.
TEST_F(BladeFilletTest, SetUpExits) {
  const std::string missing = (jobDir().path / "missing").string();
  const std::string noModules = (jobDir().path / "sector").string();
  const struct {
    const char* name;
    Entries overrides;
    int result;
    const char* message;  // the message's start, or null for none of the failure messages
  } cases[] = {
      {"sample job", {}, 1, nullptr},
      {"no holder check", {{"*COLL_CHECK", "0"}}, 1, nullptr},
      {"hub not classified", {{"*HUB_SURFACE_UNTRIMMED", missing + ".tqd"}}, -1, "5800,"},
      {"complete run, shroud not classified", {{"*COMPLETE", "1"}, {"*SHROUD_TQD", missing + ".tqd"}}, -1, "5800,"},
      {"part model missing", {{"*APPROX", missing + ".stl"}}, kFacetLoadNoFile, "5200,"},
      {"holder file missing", {{"*HOLDER_3DF", missing + ".3df"}}, -1, "9999,"},
      {"blade missing", {{"*SURFACE", missing + ".tqd"}}, -1, "5802,"},
      {"blade not convertible", {{"*DLL_DIR", noModules}}, -1, "5802,"},
      {"level step 0", {{"*HORIZUSTEL", "0"}}, -1, "9999,"},
      {"contact paths asked for", {{"*CURVE_CONTACT", "1"}}, -1, "9999,"},
  };
  for (int round = 0; round < 2; ++round)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (round ? " (again)" : ""));
      EXPECT_EQ(run(c.overrides), c.result);
      for (const char* id : {"5800,", "5802,", "5200,", "9999,"})
        EXPECT_EQ(sent(id), c.message && std::string(c.message) == id) << id;
    }
}

// *RVT7_IPOL turns the trimming of the offsets on for the rest of the process; a holder model turns
// the whole-model collision check off.
TEST_F(BladeFilletTest, SetUpWritesItsKeywords) {
  ASSERT_EQ(run({{"*OFFSET_TRIM", "0"}, {"*WCOLL", "1"}}), 1);
  EXPECT_EQ(cycleParameters().offsetTrim, 1);
  EXPECT_EQ(cycleParameters().wcoll, 0);
  ASSERT_EQ(run({{"*RVT7_IPOL", "0"}, {"*OFFSET_TRIM", "0"}, {"*WCOLL", "1"}, {"*COLL_CHECK", "0"}}), 1);
  EXPECT_EQ(cycleParameters().offsetTrim, 0);
  EXPECT_EQ(cycleParameters().wcoll, 1);
}

int& contoursSent() {
  static int n = 0;
  return n;
}
void countContour(const double*, int, const char*, const char*, const char*) { ++contoursSent(); }
int alwaysStop() { return 1; }

// Step 13: the levels of the sample job (two contours each), a level that misses the blade (the levels
// before it go on, the run ends as stopped), a first level that misses (5164), and a stop asked before
// the first level, which is a stop and not a platform that does not fit.
TEST_F(BladeFilletTest, OffsetLevels) {
  const struct {
    const char* name;
    Entries overrides;
    bool stop;
    int result;
    int contours;
    bool doesNotFit;
  } cases[] = {
      {"sample job: three levels", {}, false, 1, 6, false},
      {"the second level misses the blade", {{"*STOCK_WIDTH", "200"}, {"*HORIZUSTEL", "100"}}, false, -2, 2, false},
      {"the first level misses the blade", {{"*AUFMASS_HORI", "100"}}, false, -1, 0, true},
      {"stop before the first level", {}, true, -2, 0, false},
  };
  EmitterNcCalls calls;
  calls.sendAuxContour = countContour;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emitSetNcCalls(calls);
    setAbortCheck(c.stop ? alwaysStop : nullptr);
    contoursSent() = 0;
    EXPECT_EQ(run(c.overrides), c.result);
    setAbortCheck(nullptr);
    emitClearNcCalls();
    EXPECT_EQ(contoursSent(), c.contours);
    EXPECT_EQ(sent("5164,"), c.doesNotFit);
  }
}

// What the edge step left: the paths and the boundary-surface result.
struct EdgeStepSeen {
  CurveListPtr paths;
  int boundary = 0;
};
EdgeStepSeen& edgeStepSeen() {
  static EdgeStepSeen seen;
  return seen;
}
void keepEdgeStep(const CurveList* paths, int boundary) {
  EdgeStepSeen& seen = edgeStepSeen();
  seen.boundary = boundary;
  seen.paths.reset(curveListCreate(paths->count));
  for (int i = 0; i < paths->count; ++i) curveListAppendCopy(seen.paths.get(), paths->curves[i].get());
}

// The default road: the sample job's paths take their side axes from the boundary surfaces, which are
// written to the working directory. Right after the edge step (the later steps rework the axes), every
// side point's axis lies along the normal of the surface read back from its file at the point's foot,
// turned one way for the whole run.
TEST_F(BladeFilletTest, BoundarySurfaceAxesOnTheDefaultRoad) {
  testing::ScratchDir here;
  testing::WorkingDirectory cwd{here.path};
  edgeStepSeen() = EdgeStepSeen{};
  filletState().edgeStepObserver = keepEdgeStep;
  EXPECT_EQ(run({}), 1);
  filletState().edgeStepObserver = nullptr;
  const CurveListPtr paths = std::move(edgeStepSeen().paths);
  ASSERT_EQ(edgeStepSeen().boundary, 1);
  ASSERT_TRUE(paths);
  ASSERT_EQ(paths->count, 3);
  double sign = 0.0;
  for (int s = 0; s < 2; ++s) {
    const std::string name = s == 0 ? "surf_nrb_1.tqd" : "surf_nrb_2.tqd";
    SCOPED_TRACE(name);
    std::int32_t count = 0;
    kx_SD3_nrb reader;
    RefNode* list = reader.readFile(name.c_str(), &count);
    ASSERT_EQ(count, 1);
    auto* surface = static_cast<kx_SD3_nrb*>(list->payload);
    int checked = 0;
    for (int j = 0; j < paths->count; ++j) {
      const PathPointList* path = paths->curves[j].get();
      // The four pieces end at the flagged points: side, turn, side, turn.
      std::vector<int> ends;
      for (int i = 0; i < path->count; ++i)
        if (path->flags[i] != 0) ends.push_back(i);
      ASSERT_EQ(ends.size(), 4u) << "path " << j;
      ASSERT_EQ(ends[3], path->count - 1);
      const int first = s == 0 ? 0 : ends[1], last = s == 0 ? ends[0] : ends[2];
      const int n = last - first + 1;
      std::vector<double> points(3 * static_cast<std::size_t>(n)), feet(points.size()), normals(points.size());
      std::vector<double> params(2 * static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) vec3Copy(&points[3 * static_cast<std::size_t>(i)], path->point(first + i));
      ASSERT_EQ(surfaceProjectPoints(surface, points.data(), n, feet.data(), normals.data(), params.data(), 10.0), 1);
      for (int i = 0; i < n; ++i) {
        const double* axis = path->axis(first + i);
        const double* normal = &normals[3 * static_cast<std::size_t>(i)];
        ASSERT_NEAR(vec3Length(normal), 1.0, 1e-9) << "path " << j << " point " << first + i << " has a foot";
        EXPECT_NEAR(vec3Length(axis), 1.0, 1e-9);
        const double along = vec3Dot(axis, normal);
        EXPECT_NEAR(std::fabs(along), 1.0, 1e-6) << "path " << j << " point " << first + i;
        if (sign == 0.0) sign = along;
        EXPECT_GT(along * sign, 0.0) << "one orientation for the run";
        ++checked;
      }
    }
    EXPECT_GT(checked, 0);
    surfaceListDestroy(list);
  }
}

}  // namespace
}  // namespace kx
