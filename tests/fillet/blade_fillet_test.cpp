#include "tests/fillet/blade_fillet_fixture.h"

namespace kx {
namespace {

using testing::BladeFilletTest;
using testing::Entries;
using testing::jobDir;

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
      // Regression: 200,001 levels were built and held, for hours, without a word.
      {"level step 1e-5", {{"*HORIZUSTEL", "1e-5"}}, -1, "9999,"},
      {"stock levels and entry passes past the limit",
       {{"*HORIZUSTEL", "0.001"}, {"*STOCK_WIDTH", "1.9995"}, {"*ENTRY_PATH_CT", "1"}, {"*ENTRY_WIDTH", "0.5"}},
       -1,
       "9999,"},
      {"contact paths", {{"*CURVE_CONTACT", "1"}}, 1, nullptr},
      // Regression: the contact model and guide would be missing when the paths are pushed.
      {"contact paths without a profile", {{"*CURVE_CONTACT", "1"}, {"*PROFIL", missing + ".prf"}}, -1, "9999,"},
  };
  for (int round = 0; round < 2; ++round)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (round ? " (again)" : ""));
      EXPECT_EQ(run(c.overrides), c.result);
      for (const char* id : {"5800,", "5802,", "5200,", "9999,"})
        EXPECT_EQ(sent(id), c.message && std::string(c.message) == id) << id;
    }
}

// The blade's models are made beside the part load and the tool assembly: what their conversion says still
// goes out after the assembly's message and right before the set-up gives up, and none of it when the part
// load fails first.
TEST_F(BladeFilletTest, BladeMessagesKeepTheirPlace) {
  const std::string sector = (jobDir().path / sector_job::kFolder).string() + "/";
  const std::string noModules = (jobDir().path / "sector").string();
  const std::string part = sector + sector_job::kPartStlFile;
  const std::string missing = (jobDir().path / "missing.stl").string();
  for (const bool threads : {false, true}) {
    SCOPED_TRACE(threads ? "8 threads" : "1 thread");
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads ? 8 : 1);
    EXPECT_EQ(run({{"*DLL_DIR", noModules}, {"*HOLDER_3DF", part}}), -1);
    std::vector<int> ids = messageIds();
    const auto at = [&ids](int id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), message_id::kConverterNotLoaded), 1);
    EXPECT_LT(at(message_id::kCreatingCollisionModel), at(message_id::kConverterNotLoaded));
    EXPECT_EQ(at(message_id::kConverterNotLoaded) + 1, at(message_id::kNoBladeSurfaces));

    EXPECT_EQ(run({{"*DLL_DIR", noModules}, {"*HOLDER_3DF", part}, {"*APPROX", missing}}), kFacetLoadNoFile);
    ids = messageIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), message_id::kMissingPolymesh), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), message_id::kConverterNotLoaded), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), message_id::kNoBladeSurfaces), 0);
    omp_set_num_threads(saved);
  }
}

// The neighbours' file made beside the part's load gives the run what a conversion made with the settings
// gives: the same result and the same records, messages in the same order, whether the conversion works,
// fails, or the set-up gives up before or at the part's load; at 1, 2 and 8 threads alike.
TEST_F(BladeFilletTest, NeighboursMadeBesideThePartLoadAsWithTheSettings) {
  const std::string sector = (jobDir().path / sector_job::kFolder).string() + "/";
  const std::string missing = (jobDir().path / "missing").string();
  const Entries converted = {{"*EXTRA_COUNT", "1"}, {"*EXTRA_TQD", sector + sector_job::kNeighboursFile}};
  const Entries broken = {{"*EXTRA_COUNT", "1"}, {"*EXTRA_TQD", missing + ".tqd"}};
  const auto with = [](Entries e, const Entries& more) {
    e.insert(e.end(), more.begin(), more.end());
    return e;
  };
  const struct {
    const char* name;
    Entries overrides;
    int result;  // 0: whatever the run with the settings gives
    bool conversionFails;
  } cases[] = {
      {"converted", converted, 0, false},
      {"not convertible", broken, 0, true},
      {"not convertible, hub not classified", with(broken, {{"*HUB_SURFACE_UNTRIMMED", missing + ".tqd"}}), -1, true},
      {"not convertible, level step 0", with(broken, {{"*HORIZUSTEL", "0"}}), -1, true},
      {"converted, part model missing", with(converted, {{"*APPROX", missing + ".stl"}}), kFacetLoadNoFile, false},
  };
  const int saved = omp_get_max_threads();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    omp_set_num_threads(1);
    convertAhead_ = false;
    const int result = run(c.overrides);
    if (c.result != 0) {
      EXPECT_EQ(result, c.result);
    }
    const std::vector<std::string> withSettings = recordBytes();
    const std::vector<int> ids = messageIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), message_id::kConversionFailed), c.conversionFails ? 1 : 0);
    convertAhead_ = true;
    for (const int threads : {1, 2, 8}) {
      SCOPED_TRACE(threads);
      omp_set_num_threads(threads);
      EXPECT_EQ(run(c.overrides), result);
      EXPECT_EQ(messageIds(), ids);
      EXPECT_TRUE(recordBytes() == withSettings);
    }
  }
  omp_set_num_threads(saved);
}

// Regression: the run wrote *OFFSET_TRIM and *WCOLL into the keyword record (run() checks the record and
// the part's cutter after every run).
TEST_F(BladeFilletTest, KeywordRecordAndCutterStayAsSetUp) {
  const Entries cases[] = {
      {{"*OFFSET_TRIM", "0"}, {"*WCOLL", "1"}},
      {{"*RVT7_IPOL", "0"}, {"*OFFSET_TRIM", "0"}, {"*WCOLL", "1"}, {"*COLL_CHECK", "0"}},
      // The holder builders see the cutter less the allowance; the run hands it back as it was.
      {{"*AUFMASS", "0.24"}, {"*FRRADIUS", "3.9"}, {"*STOCK_WIDTH", "0"}},
  };
  for (const Entries& c : cases) {
    SCOPED_TRACE(c.front().first + " " + c.front().second);
    EXPECT_GE(run(c), -2);
  }
}

// The paths reshaped as the keywords ask: contact paths, the spiral over more than one level, entry ramps
// (lateral and radial), each run to the end.
TEST_F(BladeFilletTest, ContactSpiralAndEntryPaths) {
  const struct {
    const char* name;
    Entries overrides;
    bool contact, spiral;
  } cases[] = {
      {"sample job: three levels, a spiral", {}, false, true},
      {"one level: no spiral", {{"*STOCK_WIDTH", "0"}}, false, false},
      {"contact paths", {{"*CURVE_CONTACT", "1"}}, true, true},
      {"radial entry passes", {{"*ENTRY_PATH_CT", "1"}, {"*ENTRY_WIDTH", "0.5"}}, false, true},
      // One level with entry passes: the set-up trades an entry pass for a second level.
      {"lateral entry passes over one level",
       {{"*ENTRY_PATH_CT", "2"}, {"*ENTRY_WIDTH", "0.5"}, {"*ENTRY_LATERAL", "-1"}, {"*STOCK_WIDTH", "0"}},
       false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.overrides), 1);
    EXPECT_EQ(sent("5804,"), c.contact);
    EXPECT_EQ(sent("5803,"), c.spiral);
    EXPECT_FALSE(sent("9999,"));
  }
}

int& contoursSent() {
  static int n = 0;
  return n;
}
void countContour(const double*, int, const char*, const char*, const char*) { ++contoursSent(); }
int& feedRunsBegun() {
  static int n = 0;
  return n;
}
void countFeedRun(int kind, double, double) {
  if (kind == 1) ++feedRunsBegun();
}
int alwaysStop() { return 1; }
// A host's stop: asked for once the first level's first contour went out, then seen on every poll.
int stopOnceAContourWentOut() { return contoursSent() > 0 ? 1 : 0; }

// Step 13: the levels of the sample job (two contours each), a level that misses the blade (the levels
// before it go on, the run ends as stopped), a first level that misses (5164), and a stop asked before
// the first level, which is a stop and not a platform that does not fit. The levels built before a stop
// or a failed level still go out as paths, and the abort check is the caller's again afterwards.
TEST_F(BladeFilletTest, OffsetLevels) {
  const struct {
    const char* name;
    Entries overrides;
    AbortCheck check;
    int result;
    int contours;
    bool doesNotFit;
    bool pathsOut;
  } cases[] = {
      {"sample job: three levels", {}, nullptr, 1, 6, false, true},
      {"the second level misses the blade",
       {{"*STOCK_WIDTH", "200"}, {"*HORIZUSTEL", "100"}},
       nullptr,
       -2,
       2,
       false,
       true},
      {"the first level misses the blade", {{"*AUFMASS_HORI", "100"}}, nullptr, -1, 0, true, false},
      {"stop before the first level", {}, alwaysStop, -2, 0, false, false},
      {"stop while the first level goes out", {}, stopOnceAContourWentOut, -2, 2, false, true},
  };
  EmitterNcCalls calls;
  calls.sendAuxContour = countContour;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emitSetNcCalls(calls);
    setAbortCheck(c.check);
    emitSetMoveTypeCallbacks(1, countFeedRun, nullptr);
    contoursSent() = 0;
    feedRunsBegun() = 0;
    EXPECT_EQ(run(c.overrides), c.result);
    EXPECT_EQ(installedAbortCheck(), c.check);
    setAbortCheck(nullptr);
    emitSetMoveTypeCallbacks(0, nullptr, nullptr);
    emitClearNcCalls();
    EXPECT_EQ(contoursSent(), c.contours);
    EXPECT_EQ(sent("5164,"), c.doesNotFit);
    EXPECT_EQ(feedRunsBegun() > 0, c.pathsOut);
    // Every path that went out was lifted whole.
    EXPECT_FALSE(sent("9999,* Error: path"));
  }
}

// The moves of a run as the emitter hands them out, by feed run (a "3dPath" layer each), with an output
// that fails from a chosen point on.
struct MoveTally {
  int feedRuns = 0;            // begun
  bool inFeedRun = false;      //
  std::vector<int> points;     // feed points taken per feed run
  int pointsAfterRuns = 0;     // points offered once the last feed run ended (the final retract)
  int failInRun = 0;           // fail every point of this feed run (1 the first), 0 none
  bool failAfterRuns = false;  // fail every point after the last feed run
  int lastRun = 3;
};
MoveTally& moveTally() {
  static MoveTally t;
  return t;
}
int tallyPoint(const double*, int kind) {
  MoveTally& t = moveTally();
  if (t.inFeedRun && kind == 1) {
    if (t.failInRun == t.feedRuns) return -1;
    ++t.points.back();
    return 0;
  }
  if (t.feedRuns >= t.lastRun && !t.inFeedRun) {
    ++t.pointsAfterRuns;
    return t.failAfterRuns ? -1 : 0;
  }
  return 0;
}
void tallyRunBegin(int kind, double, double) {
  if (kind != 1) return;
  ++moveTally().feedRuns;
  moveTally().points.push_back(0);
  moveTally().inFeedRun = true;
}
void tallyRunEnd(int kind, double, double) {
  if (kind == 1) moveTally().inFeedRun = false;
}

// The lift's answer on the second path (0: the real lift there too), and the calls so far.
struct LiftSeam {
  int calls = 0;
  std::int32_t second = 0;
};
LiftSeam& liftSeam() {
  static LiftSeam s;
  return s;
}
// The real lift, except on the second path: left inside the part, or a stop.
std::int32_t liftOddOnSecond(const FacetModel* model, const LiftCandidateIndex* index, PathPointList* path,
                             double start, const std::int32_t* indices, std::int32_t count,
                             const AxisPathSettings* settings, std::int32_t coneFlag) {
  if (++liftSeam().calls == 2 && liftSeam().second != 0) return liftSeam().second;
  return facetModelRefinePathIndexed(model, index, path, start, indices, count, settings, coneFlag);
}

// The minimal road (one level, no holder check): the level's path and its two leads, last entry first.
// A path whose output fails or that stays inside the part is reported and ends the run with -2, never 1,
// while the other paths still go out; so does a final retract whose output fails. A stop during a lift
// ends the loop there, and the final retract still goes out.
TEST_F(BladeFilletTest, PathLoopGoesOnPastAFailedPath) {
  const Entries minimal = {{"*COLL_CHECK", "0"},  {"*STOCK_WIDTH", "0"}, {"*RVT7_IPOL", "0"},   {"*OFFSET_TRIM", "0"},
                           {"*EDGE_METHOD", "3"}, {"*TILT_ANGLE", "10"}, {"*SIDE_ANGLE", "70"}, {"*SICHEBENE", "150"}};
  const struct {
    const char* name;
    int failInRun;
    std::int32_t secondLift;  // the lift's answer on the second path, 0 the real one
    bool failAfterRuns;
    int result;
    std::vector<bool> runEmitted;  // which feed runs received points
    const char* message;           // the start of the report's text, or null
  } cases[] = {
      {"every path out", 0, 0, false, 1, {true, true, true}, nullptr},
      {"output fails on the level's path", 2, 0, false, -2, {true, false, true}, "9999,* Error: path not emitted"},
      {"the level's path not lifted", 0, kRefineFailed, false, -2, {true, true}, "9999,* Error: path 1 not lifted"},
      {"the level's path left inside", 0, kRefineInside, false, -2, {true, true}, "9999,* Error: path 1 not lifted"},
      {"a stop during the level's lift", 0, kRefineStopped, false, -2, {true}, nullptr},
      {"output fails on the final retract", 0, 0, true, -2, {true, true, true}, "9999,* Error: final retract"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    moveTally() = MoveTally{};
    moveTally().failInRun = c.failInRun;
    moveTally().failAfterRuns = c.failAfterRuns;
    moveTally().lastRun = static_cast<int>(c.runEmitted.size());
    liftSeam() = LiftSeam{0, c.secondLift};
    const int r = runWatched(minimal, liftOddOnSecond, tallyPoint, tallyRunBegin, tallyRunEnd);
    EXPECT_EQ(r, c.result);
    const MoveTally& t = moveTally();
    ASSERT_EQ(t.points.size(), c.runEmitted.size());
    for (std::size_t i = 0; i < t.points.size(); ++i) EXPECT_EQ(t.points[i] > 0, c.runEmitted[i]) << "run " << i;
    // The final retract went out after the last path.
    EXPECT_GT(t.pointsAfterRuns, 0);
    EXPECT_EQ(sentCount("9999,"), c.message ? 1 : 0);
    if (c.message) {
      EXPECT_TRUE(sent(c.message));
    }
  }
}

// For each feed run, the log's size at each of its feed points, and what the lifts did and saw.
struct AheadSeen {
  const std::vector<test::Captured>* log = nullptr;
  int waitingRuns = 0;  // the first runs, each of which has a next path
  std::vector<std::vector<std::size_t>> runs;
  bool inRun = false;
  std::atomic<int> lifts{0}, said{0};
  bool pinnedEveryTime = true;
};
AheadSeen& aheadSeen() {
  static AheadSeen seen;
  return seen;
}
void markRunBegin(int kind, double, double) {
  if (kind != 1) return;
  aheadSeen().runs.emplace_back();
  aheadSeen().inRun = true;
}
void markRunEnd(int kind, double, double) {
  if (kind == 1) aheadSeen().inRun = false;
}
// In the first waitingRuns runs, a run's first feed point waits (a while at most) until the next path's lift has
// spoken: where the lift runs beside the emission, it then speaks while this path goes out.
int markPoint(const double*, int kind) {
  AheadSeen& a = aheadSeen();
  if (!a.inRun || kind != 1) return 0;
  const int run = static_cast<int>(a.runs.size());
  if (run <= a.waitingRuns && a.runs.back().empty()) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (a.said.load() < run + 1 && std::chrono::steady_clock::now() < until) {
    }
  }
  a.runs.back().push_back(a.log->size());
  return 0;
}
// The real lift, after a message.
std::int32_t liftSaying(const FacetModel* model, const LiftCandidateIndex* index, PathPointList* path, double start,
                        const std::int32_t* indices, std::int32_t count, const AxisPathSettings* settings,
                        std::int32_t coneFlag) {
  AheadSeen& a = aheadSeen();
  const int k = a.lifts.fetch_add(1) + 1;
  messageFormatInt(message_level::kError, "* lift %d", k);
  a.said.store(k);
  const CollisionSwitches* pinned = collisionSwitchesPinned();
  if (!pinned || pinned->strictTri != 0 || pinned->partCheck != 1) a.pinnedEveryTime = false;
  return facetModelRefinePathIndexed(model, index, path, start, indices, count, settings, coneFlag);
}

// A path's holder check and lift run while the path before it goes out. What they say still goes out
// between the two paths' feed points, and they check with the run's switches, not with those a
// resolution beside them sets.
TEST_F(BladeFilletTest, PathsMadeReadyAheadKeepTheirPlace) {
  const Entries minimal = {{"*COLL_CHECK", "0"},  {"*STOCK_WIDTH", "0"}, {"*RVT7_IPOL", "0"},   {"*OFFSET_TRIM", "0"},
                           {"*EDGE_METHOD", "3"}, {"*TILT_ANGLE", "10"}, {"*SIDE_ANGLE", "70"}, {"*SICHEBENE", "150"}};
  const int saved = omp_get_max_threads();
  for (const int threads : {1, 6}) {
    SCOPED_TRACE(threads);
    omp_set_num_threads(threads);
    AheadSeen& a = aheadSeen();
    a.log = &c_.log.records;
    a.waitingRuns = threads > 1 ? 2 : 0;
    a.runs.clear();
    a.inRun = false;
    a.lifts = 0;
    a.said = 0;
    a.pinnedEveryTime = true;
    const int r = runWatched(minimal, liftSaying, markPoint, markRunBegin, markRunEnd);
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(a.pinnedEveryTime);
    ASSERT_EQ(a.lifts.load(), 3);
    ASSERT_EQ(a.runs.size(), 3u);
    for (std::size_t k = 1; k <= 3; ++k) {
      const std::string text = "9999,* lift " + std::to_string(k);
      std::size_t at = c_.log.records.size();
      for (std::size_t i = 0; i < c_.log.records.size(); ++i)
        if (c_.log.records[i].eventId == 0 && c_.log.records[i].record.code() == 101 &&
            text == c_.log.records[i].record.value())
          at = i;
      ASSERT_LT(at, c_.log.records.size()) << text;
      // A point that came with the log at size L came after record L - 1.
      for (const std::size_t size : a.runs[k - 1]) EXPECT_GT(size, at) << text << " after a point of its path";
      if (k > 1) {
        for (const std::size_t size : a.runs[k - 2])
          EXPECT_LE(size, at) << text << " before a point of the path before";
      }
    }
  }
  omp_set_num_threads(saved);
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

// The edge curves come from the blade's surfaces (*EDGE_AUTO with *EDGE_METHOD 0 or 2) or from the
// profile files (*EDGE_METHOD 0 or 1); *EDGE_METHOD 3 ignores *EDGE_AUTO. Only without either do the
// levels give them, writing their trim boundaries into the working directory. The boundary surfaces need the
// four edges where the caps meet the sides: two profiles a file give them, and the surfaces are built from the
// files' edges; one profile a file gives two edges, which they refuse.
TEST_F(BladeFilletTest, EdgeCurvesFromTheBladeFilesOrLevels) {
  testing::ScratchDir dir;
  const testing::WorkingDirectory cwd(dir.path);
  // Profiles along the joins of the caps and the sides (z = -+sideEndZ, y = -+(thicknessHalf - 0.75 sideBow)),
  // root to tip; the single ones along the blade's leading and trailing ends.
  const sector_job::JobTable& t = sector_job::kJob;
  const auto join = [&](double y, double z) {
    std::ostringstream out;
    out << "* edge\nX" << t.bladeRootX << " Y" << y << " Z" << z << "\nX" << t.bladeTipX << " Y" << y << " Z" << z
        << "\n**END\n";
    return out.str();
  };
  const double y0 = t.thicknessHalf - 0.75 * t.sideBow, e = t.sideEndZ;
  const std::string lead = dir.write("lead.prf", join(-y0, -e) + join(y0, -e));
  const std::string trail = dir.write("trail.prf", join(y0, e) + join(-y0, e));
  const std::string leadOne = dir.write("lead1.prf", "* lead\nX95 Y0 Z-40\nX160 Y0 Z-40\n**END\n");
  const std::string trailOne = dir.write("trail1.prf", "* trail\nX95 Y0 Z40\nX160 Y0 Z40\n**END\n");
  const struct {
    const char* name;
    Entries overrides;
    bool fromLevels;
    int boundary;  // the boundary-surface construction: 1 built, -1 refused
  } cases[] = {
      {"the blade's own", {{"*EDGE_AUTO", "1"}, {"*EDGE_METHOD", "0"}}, false, 1},
      {"the blade's own, method 2", {{"*EDGE_AUTO", "1"}, {"*EDGE_METHOD", "2"}}, false, 1},
      {"method 3 ignores *EDGE_AUTO", {{"*EDGE_AUTO", "1"}, {"*EDGE_METHOD", "3"}}, true, 1},
      {"profile files, two profiles each",
       {{"*EDGE_AUTO", "0"}, {"*EDGE_METHOD", "1"}, {"*EDGE_LEAD", lead}, {"*EDGE_TRAIL", trail}},
       false,
       1},
      {"profile files, one profile each",
       {{"*EDGE_AUTO", "0"}, {"*EDGE_METHOD", "1"}, {"*EDGE_LEAD", leadOne}, {"*EDGE_TRAIL", trailOne}},
       false,
       -1},
      {"no profile files", {{"*EDGE_AUTO", "0"}, {"*EDGE_METHOD", "0"}}, true, 1},
      {"neither", {{"*EDGE_AUTO", "0"}, {"*EDGE_METHOD", "2"}}, true, 1},
      {"untrimmed levels: the blade's own, lengthened",
       {{"*EDGE_AUTO", "1"}, {"*EDGE_METHOD", "0"}, {"*RVT7_IPOL", "0"}, {"*OFFSET_TRIM", "0"}},
       false,
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.path / "autotrim.tqd");
    edgeStepSeen() = EdgeStepSeen{};
    filletState().edgeStepObserver = keepEdgeStep;
    EXPECT_EQ(run(c.overrides), 1);
    filletState().edgeStepObserver = nullptr;
    EXPECT_EQ(std::filesystem::exists(dir.path / "autotrim.tqd"), c.fromLevels);
    EXPECT_EQ(edgeStepSeen().boundary >= 0, c.boundary >= 0);
    EXPECT_FALSE(sent("6208,"));
  }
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
