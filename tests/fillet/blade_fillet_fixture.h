// The blade fillet computation run in process on the sample job, as the cycle sets it up, with its records
// captured: the fixture its suites share.
#pragma once

#include <gtest/gtest.h>

#include <omp.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "collision/check_switches.h"
#include "collision/collision_settings.h"
#include "collision/facet_convert.h"
#include "collision/facet_loader.h"
#include "collision/facet_model.h"
#include "collision/tool_assembly.h"
#include "collision/tool_length.h"
#include "cycle/cycle_parameters_setup.h"
#include "cycle/run_setup.h"
#include "cycle/tool_description_setup.h"
#include "examples/generator/sector_job.h"
#include "fillet/blade_fillet.h"
#include "fillet/boundary_surface.h"
#include "fillet/fillet_run_state.h"
#include "fillet/fillet_state.h"
#include "geom/curve_list.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/vec3.h"
#include "geom/work_frames.h"
#include "macro/emitter_state.h"
#include "macro/path_emitter.h"
#include "orient/orient_state.h"
#include "output/nc_feed.h"
#include "output/nc_output.h"
#include "settings/cycle_parameters.h"
#include "settings/run_settings.h"
#include "settings/variable_list.h"
#include "tests/cycle/run_state.h"
#include "tests/cycle/scratch_files.h"
#include "tests/output/record_capture.h"

namespace kx::testing {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The sample job's geometry, written once for the suite.
inline ScratchDir& jobDir() {
  static ScratchDir dir;
  return dir;
}

class BladeFilletTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(sector_job::writeSectorJob(jobDir().path.string()), 0); }
  void SetUp() override {
    test::beginRunState(c_);
    // As the cycle's run does: the moves carry the paths' tool axes, and the retract leaves along them.
    emitSetPositionCallback(ncSetToolAxis);
  }
  void TearDown() override {
    test::endRunState();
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

  // run() with the lift taken from `lift` and every emitted point and feed run seen by the callbacks;
  // all of them put back afterwards.
  int runWatched(const Entries& overrides, PathLiftFn lift, EmitPointFn point, EmitMoveTypeFn runBegin,
                 EmitMoveTypeFn runEnd) {
    bladeFilletVariants().lift = lift;
    emitSetPointCallbacks(point, nullptr, nullptr);
    emitSetMoveTypeCallbacks(1, runBegin, runEnd);
    const int r = run(overrides);
    emitClearPointCallbacks();
    emitSetMoveTypeCallbacks(0, nullptr, nullptr);
    bladeFilletVariants() = BladeFilletVariants{};
    return r;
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
    // As the cycle's run does: the neighbours' conversion is asked for here and made beside the part load.
    std::optional<ConversionAheadSlot> ahead;
    if (convertAhead_) ahead.emplace();
    readCycleConfiguration();
    FiveAxisSettings* settings = runSettingsForSetup();
    EXPECT_NE(settings, nullptr);
    if (!settings) return 0;
    // The computation only reads the keyword record and hands the part's cutter back as it was.
    static_assert(std::is_trivially_copyable_v<CycleParameters>);
    const CycleParameters keywords = cycleParameters();
    const CutterGeometry* cutter = cycleFacetModel().cutter;
    const double radius = cutter ? cutter->radius : 0.0;
    const int r = bladeFilletCompute(settings, &cycleFacetModel());
    EXPECT_EQ(std::memcmp(&keywords, &cycleParameters(), sizeof keywords), 0) << "the keyword record changed";
    if (ahead && !ahead->made()) cycleParametersForSetup().extraCount = 0;
    if (cutter) {
      EXPECT_EQ(cutter->radius, radius);
    }
    EXPECT_EQ(settings->heightGrid, nullptr);
    const FilletRunState& s = filletRunState();
    EXPECT_FALSE(s.hubPlatform || s.shroudPlatform || s.bladeModel || s.bladeModelLocal || s.contactModel ||
                 s.platformFacetModel || s.bladeBuckets || s.offsetCurves || s.paths || s.edgeCurves || s.workEdges ||
                 s.contactGuide || s.levelPlanes);
    EXPECT_EQ(cycleFacetModel().mesh, nullptr);
    EXPECT_EQ(cycleFacetModel().grid, nullptr);
    fiveAxisSettingsFree();
    return r;
  }
  bool sent(const std::string& prefix) const { return sentCount(prefix) > 0; }
  int sentCount(const std::string& prefix) const {
    int n = 0;
    for (const test::Captured& r : c_.log.records)
      if (r.eventId == 0 && r.record.code() == 101 && std::string(r.record.value()).rfind(prefix, 0) == 0) ++n;
    return n;
  }
  // The ids of the messages sent, in order.
  std::vector<int> messageIds() const {
    std::vector<int> ids;
    for (const test::Captured& r : c_.log.records)
      if (r.eventId == 0 && r.record.code() == 101) ids.push_back(std::atoi(r.record.value()));
    return ids;
  }
  // Every record sent, as bytes after its event.
  std::vector<std::string> recordBytes() const {
    std::vector<std::string> out;
    for (const test::Captured& r : c_.log.records)
      out.push_back(std::to_string(r.eventId) + ":" +
                    std::string(reinterpret_cast<const char*>(r.record.bytes), OutputRecord::kSize));
    return out;
  }
  test::CaptureCycle c_;
  bool convertAhead_ = true;
};

}  // namespace kx::testing
