#include "fillet/blade_fillet.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "collision/assembly_check.h"
#include "collision/facet_convert.h"
#include "collision/facet_loader.h"
#include "collision/facet_model.h"
#include "collision/lift_candidates.h"
#include "collision/path_refine.h"
#include "collision/radial_grid.h"
#include "collision/tool_assembly.h"
#include "collision/tool_length.h"
#include "fillet/boundary_axes.h"
#include "fillet/closed_paths.h"
#include "fillet/contact_paths.h"
#include "fillet/edge_crossings.h"
#include "fillet/edge_curves.h"
#include "fillet/entry_ramps.h"
#include "fillet/feed_sections.h"
#include "fillet/fillet_run_state.h"
#include "fillet/fillet_setup.h"
#include "fillet/fillet_state.h"
#include "fillet/height_grid.h"
#include "fillet/offset_levels.h"
#include "fillet/path_order.h"
#include "fillet/path_sections.h"
#include "fillet/platform_facets.h"
#include "fillet/platform_surface.h"
#include "fillet/spiral_paths.h"
#include "geom/alloc_hook.h"
#include "geom/curve_list.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/path_list.h"
#include "geom/task_split.h"
#include "geom/tolerances.h"
#include "macro/emitter_state.h"
#include "macro/path_emission.h"
#include "macro/path_emitter.h"
#include "orient/holder_check.h"
#include "settings/cycle_parameters.h"
#include "settings/run_settings.h"

namespace kx {

namespace {

// Capacity of the level and path lists.
constexpr int kCurveListCapacity = 1000;
// The working edges lie this share of the cutter radius off the blade: near the paths, never on them.
constexpr double kWorkEdgeOffsetShare = 0.99;
// The blade's radial grid: columns, rows and first capacity of a cell.
constexpr int kBucketColumns = 50;
constexpr int kBucketRows = 50;
constexpr int kBucketCapacity = 100;

// Values of one call that the later steps read.
struct RunValues {
  int side = 0;             // the profile's side of the blade
  int offsetSign = 1;       // the sign of the level offset away from the blade
  int passCount = 1;        // levels across the stock
  int direction = 1;        // -1 for conventional milling: the tilt turns the other way
  bool levelsCut = false;   // a stop or a failed level ended the levels: -2, the levels built go out
  bool stopped = false;     // a holder collision or a stop while emitting: the loop ends, -2
  bool pathLost = false;    // a path not lifted or not emitted whole: -2, but the other paths go on
  bool feedSwitch = false;  // the edge sections go out at the lead and trail feeds
};

// Feed codes of a path's sections (pathMarkLeadTrail).
constexpr int kLeadFeedCode = 1;
constexpr int kTrailFeedCode = 2;
// Feed aliases of the lead and trail feeds.
constexpr int kLeadFeedAlias = 8;
constexpr int kTrailFeedAlias = 9;
// Feed-stack mode of the switching: every feed change pushes the feed it replaces.
constexpr int kFeedStackPushCurrent = 2;
// Capacity of the list that takes one section at a time.
constexpr int kSectionListCapacity = 1000;

// *RVT7_IPOL trims the offsets whatever *OFFSET_TRIM says; the keyword record itself is only read.
bool offsetTrimOn(const CycleParameters& p) { return p.offsetTrim != 0 || p.rvt7Ipol != 0; }

// Both edge feeds set: the sections along the edges go out at them.
bool feedSwitchWanted() {
  const CycleParameters& p = cycleParameters();
  return std::fabs(p.leadFeedrate) >= kGeomTol && std::fabs(p.trailFeedrate) >= kGeomTol;
}

// The feed-stack mode of the switching, held for one run and cleared on every exit, so that a failed
// run leaves no pushing for the runs after it.
class FeedStackModeScope {
 public:
  explicit FeedStackModeScope(bool on) : on_(on) {
    if (on_) emitNcSetFeedStackMode(kFeedStackPushCurrent);
  }
  ~FeedStackModeScope() {
    if (on_) emitNcSetFeedStackMode(0);
  }
  FeedStackModeScope(const FeedStackModeScope&) = delete;
  FeedStackModeScope& operator=(const FeedStackModeScope&) = delete;

 private:
  bool on_;
};

// Once a host stop has ended the levels, the stop is honoured: the rest of the run finishes what was
// built without the abort check, which would otherwise see the stop, still set, in every lift and
// projection. The check is put back on every exit.
class AbortCheckPause {
 public:
  AbortCheckPause() = default;
  ~AbortCheckPause() {
    if (paused_) setAbortCheck(saved_);
  }
  AbortCheckPause(const AbortCheckPause&) = delete;
  AbortCheckPause& operator=(const AbortCheckPause&) = delete;
  void pause() {
    if (paused_) return;
    saved_ = installedAbortCheck();
    setAbortCheck(nullptr);
    paused_ = true;
  }

 private:
  AbortCheck saved_ = nullptr;
  bool paused_ = false;
};

// The neighbour facets' conversion asked for ahead: made, and what it and this thread said since it was
// asked for sent, before anything else is said.
void landConversionAhead() {
  if (ConversionAhead* ahead = conversionAhead()) ahead->land();
}

// Frees the run state, the part's facets and the height grid on every exit.
int finish(FiveAxisSettings* settings, FacetModel* partModel, int result) {
  landConversionAhead();
  bladeFilletFreeState(partModel);
  heightGridFree(settings->heightGrid);
  settings->heightGrid = nullptr;
  return result;
}

int failSetup(FiveAxisSettings* settings, FacetModel* partModel, int id, const char* text) {
  messageNumberValue(message_level::kError, id, text, 0.0);
  return finish(settings, partModel, -1);
}

// The part's cutter less the allowance while the holder builders check against the part; the radius is
// put back by copy on every way out (adding the allowance back need not give the same double).
class CutterLessAllowance {
 public:
  CutterLessAllowance(FacetModel* partModel, double allowance) : cutter_(partModel->cutter) {
    if (!cutter_) return;
    saved_ = cutter_->radius;
    cutter_->radius -= allowance;
  }
  ~CutterLessAllowance() {
    if (cutter_) cutter_->radius = saved_;
  }
  CutterLessAllowance(const CutterLessAllowance&) = delete;
  CutterLessAllowance& operator=(const CutterLessAllowance&) = delete;

 private:
  CutterGeometry* cutter_;
  double saved_ = 0.0;
};

// The tool-assembly model for the settings' check mode, and the height grid that switches the holder
// check on. The builder's result: 1, 0 (an outline went un-offset) or -1 (the model is marked failed).
int buildToolAssembly(FiveAxisSettings* settings, FacetModel* partModel) {
  const CycleParameters& p = cycleParameters();
  if (settings->collisionCheck == 0) return toolAssemblyBuildCutterOnly(partModel, settings);
  int built = 0;
  // The holder builders check against the part with the cutter less the allowance.
  const double allowance = partModel->cutter ? p.aufmass : 0.0;
  if (p.toolCollCheck != 0) {
    collisionSetTiltAngle(settings->tiltMax);
    messageNumberValue(message_level::kError, message_id::kCreatingCollisionModel, "* Creating collision model", 0.0);
    const CutterLessAllowance lessAllowance(partModel, allowance);
    ToolAssemblyFiles files;
    toolAssemblyFilesFill(&files);
    built = toolAssemblyBuildWithExtension(partModel, &settings->tool, p.aufmass, &files);
  } else if (!p.holder3df[0] && !p.head3df[0]) {
    built = toolAssemblyBuildFromToolData(partModel, &settings->tool, holderClearance(), settings->tiltMax);
  } else {
    collisionSetTiltAngle(settings->tiltMax);
    messageNumberValue(message_level::kError, message_id::kCreatingCollisionModel, "* Creating collision model", 0.0);
    const CutterLessAllowance lessAllowance(partModel, allowance);
    built = toolAssemblyBuildFromHolderFiles(partModel, &settings->tool, p.aufmass, p.holder3df, p.head3df, p.holderTqd,
                                             p.headTqd, p.holderClearance, p.headClearance);
  }
  // Step 0: no cells; the pointer alone switches the holder check on.
  settings->heightGrid = heightGridCreate(0.0, partModel->boxMin, partModel->boxMax);
  if (settings->heightGrid) heightGridFill(settings->heightGrid, partModel);
  return built;
}

// The blade's triangles by height and radius about the z axis, within the margin of the cutter's radius.
// A grid that could not be made or filled completely would miss facets: without it every facet is
// searched.
void buildBladeBuckets(FilletRunState& s, double margin) {
  const FacetModel* local = s.bladeModelLocal.get();
  s.bladeBuckets.reset(radialBucketGridCreate(kBucketColumns, kBucketRows, kBucketCapacity));
  const double axisPoint[3] = {0.0, 0.0, 0.0};
  if (s.bladeBuckets && radialBucketGridFill(s.bladeBuckets.get(), axisPoint, local->mesh, margin) < 0)
    s.bladeBuckets.reset();
}

// The trace mode that the emission's link and macro traces read while fillet paths go out.
constexpr std::int16_t kFilletTraceMode = kTraceContact;

// The finished path list: the start lead (last entry), every tool axis from the tilt and side
// angles, the end lead (first entry); then the emitter starts from a clean state. 1; -1 after a
// message when memory runs out: a run without its leads would plunge where they should be.
int finishPaths(const FilletRunState& s, FiveAxisSettings* settings, const RunValues& v) {
  const CycleParameters& p = cycleParameters();
  CurveList* paths = s.paths.get();
  const double tilt = p.tiltAngle * kPi / 180.0;
  const double sideAngle = p.sideAngle * kPi / 180.0;
  // Between hub and shroud a path takes its side angle from the platform it lies nearer: the tool leans into
  // the passage from either, never into the shroud.
  const auto setAxes = [&] {
    return s.levelPlanes ? pathsSetToolAxesBetween(paths, tilt, sideAngle, v.side, v.direction, s.levelPlanes->hub,
                                                   s.levelPlanes->shroud)
                         : pathsSetToolAxes(paths, tilt, sideAngle, v.side, v.direction);
  };
  if (pathsAddStartLead(paths) < 0 || setAxes() < 0 || pathsAddEndLead(paths) < 0) {
    messageNumberValue(message_level::kError, message_id::kNoMemory, "* Error: no memory", 0.0);
    return -1;
  }
  emitReset();
  settings->traceMode = kFilletTraceMode;
  return 1;
}

// The part as the lift of every path sees it: a copy whose cutter takes the horizontal allowance when
// that is the smaller one, and the candidate index of its facets, both made once for all paths. No copy
// when memory ran out: every lift then fails.
struct PartLift {
  struct Release {
    void operator()(FacetModel* m) const { facetModelRelease(m); }
  };
  PartLift() = default;
  PartLift(const PartLift&) = delete;
  PartLift& operator=(const PartLift&) = delete;
  std::unique_ptr<FacetModel, Release> model;
  LiftCandidateIndex own;
  const LiftCandidateIndex* index = &own;  // `own` or the part check's
};

// The index the tool assembly's part check built over the very facets of the part (its copy shares
// them, and an index depends on the facets alone), else null.
const LiftCandidateIndex* partCheckIndexOf(const FacetModel* partModel) {
  const ToolAssemblyCollision& s = toolAssemblyCollision();
  const FacetModel* check = s.partCheckModel.get();
  if (!check || s.partCheckIndex.facets < 1) return nullptr;
  const bool sameFacets = check->kind == partModel->kind && check->mesh == partModel->mesh &&
                          check->quads == partModel->quads && check->quadCount == partModel->quadCount &&
                          check->facetMin == partModel->facetMin && check->facetMax == partModel->facetMax;
  return sameFacets ? &s.partCheckIndex : nullptr;
}

void partLiftPrepare(const FacetModel* partModel, PartLift* lift) {
  const CycleParameters& p = cycleParameters();
  lift->model.reset(facetModelCopy(partModel));
  if (!lift->model) return;
  if (p.aufmass > p.aufmassHori) {
    facetModelApplyAllowance(lift->model.get(), p.aufmassHori - p.aufmass);
    facetModelAdjustCornerRadius(lift->model.get(), p.aufmassHori - p.aufmass);
  }
  // The part check's index when it has one: a second one over the same facets costs a serial build.
  if (const LiftCandidateIndex* shared = partCheckIndexOf(partModel)) {
    lift->index = shared;
    return;
  }
  // Unbuilt (no memory, nothing to index), each lift builds its own or scans every facet.
  liftCandidateIndexBuild(&lift->own, lift->model.get());
}

// Lifts the path out of the part along its axes, without refining it. The lift's result: 1,
// kRefineFailed or kRefineInside (points may be left inside the part), kRefineStopped.
std::int32_t liftOutOfPart(const FiveAxisSettings* settings, const PartLift& lift, PathPointList* path) {
  AxisPathSettings axisSettings;
  axisPathSettingsInit(&axisSettings);
  axisSettings.liftOnly = 1;
  axisSettings.refineAroundMarks = 0;
  if (!lift.model) return kRefineFailed;
  return bladeFilletVariants().lift(lift.model.get(), lift.index, path, settings->refinementValue, nullptr, 0,
                                    &axisSettings, 0);
}

// A step run beside other work: whether it was, its held messages, what it threw.
struct StepAhead {
  bool run = false;
  MessageCapture messages;
  std::exception_ptr thrown;

  // Runs the step with its messages held; what it throws is kept for its old place.
  template <class Step>
  void operator()(Step step) {
    const MessageCaptureScope capture(messages);
    try {
      step();
    } catch (...) {
      thrown = std::current_exception();
    }
  }
  // At the step's old place: its messages, then what it threw.
  void land() {
    messages.replay();
    if (thrown) std::rethrow_exception(thrown);
  }
};

// Ends the loop at a colliding path: neither it nor the entries before it go out.
void reportHolderCollision() {
  const CycleParameters& p = cycleParameters();
  if (p.toolCollCheck != 0) {
    if (toolLengthAnalysisWarn(p.holdcheckMode) == 0)
      messageNumberValue(message_level::kError, message_id::kHolderCollision, "* Tool holder Collision", 0.0);
  } else {
    messageNumberValue(message_level::kError, message_id::kHolderCollision,
                       "* Error: collision with toolholder detected", 0.0);
  }
}

// The path section by section, each edge section at its edge's feed: a section runs from a point with a
// feed code to the next one (or the last point). Every feed pushed is popped, also after a failure.
// The first failure ends the path: its result (the copy's or the emission's), else 1.
int emitFeedSections(PathPointList* path, PathPointList* work, const PolylineNode* workEdges,
                     const FiveAxisSettings* settings, const FacetModel* partModel, double edgeReach) {
  const CycleParameters& p = cycleParameters();
  pathMarkLeadTrail(path, workEdges, edgeReach);
  int end = 0;
  for (int start = 0; pathSegmentNext(path, start, &end) > 0; start = end) {
    const int code = path->attrs[start].code;
    int pushed = 0;
    if (code == kLeadFeedCode) pushed = emitNcPushFeed(p.leadFeedrate, kLeadFeedAlias);
    if (code == kTrailFeedCode) pushed = emitNcPushFeed(p.trailFeedrate, kTrailFeedAlias);
    // A section that cannot go out at its feed does not go out.
    if (pushed < 0) return pushed;
    int r = pathListCopyRange(work, path, start, end);
    if (r >= 0) r = emitPath(work, *settings, partModel);
    if (pushed > 0) emitNcPopFeed();
    if (r < 0) return r;
  }
  return 1;
}

// The edge curves of *EDGE_LEAD and *EDGE_TRAIL; null (after a message) when a point lies far outside
// the part's box: laying such a curve on the blade would take without end.
PolylineNode* edgeCurvesFromFilesNearPart(const FacetModel* partModel) {
  const CycleParameters& p = cycleParameters();
  PolylineListPtr edges(edgeCurvesFromFiles(p.edgeLead, p.edgeTrail));
  if (edges && !edgeCurvesWithinBox(edges.get(), partModel->boxMin, partModel->boxMax)) {
    messageNumberText(
        message_level::kError, kFreeTextMessageId, nullptr,
        (std::string("* Error: edge curves far outside the part: ") + p.edgeLead + ", " + p.edgeTrail).c_str());
    return nullptr;
  }
  return edges.release();
}

// The working edges moved over the blade; a failure leaves them on the blade, and says so.
void offsetWorkEdges(FilletRunState& s, const char* surfaceFile, double dist, const PathPointList* path) {
  // The feed sections lay the same curves once more.
  if (!s.edgeLays) s.edgeLays.reset(tryNew<EdgeLays>());
  if (edgeCurvesOffsetOnBlade(s.workEdges.get(), surfaceFile, dist, path, s.edgeLays.get()) < 0)
    messageFormatDouble(message_level::kError, "* Error: working edges not moved %g over the blade", dist);
}

// The blade's edge curves from its surfaces: a copy of those the set-up made, else made anew (the
// surfaces and the hub are the same, and so are the curves).
PolylineNode* autoEdgeCurves(const FilletRunState& s) {
  if (PolylineNode* copy = s.autoEdges ? polylineListCopy(s.autoEdges.get()) : nullptr) return copy;
  return edgeCurvesAuto(cycleParameters().surface, s.hubPlatform.get());
}

// The working edges of the feed sections, rebuilt from the blade or the profile files and moved over
// the blade toward the first level. The side is chosen against the whole level closed into a loop: each
// half lies along one flank only, and against it the edges of the other flank would go into the blade,
// out of the paths' reach. Without working edges every path goes out at the normal feed.
void rebuildWorkEdgesForFeeds(FilletRunState& s, const FacetModel* partModel) {
  const CycleParameters& p = cycleParameters();
  s.workEdges.reset();
  const PolylineListPtr edges(p.edgeAuto != 0 ? edgeCurvesClosestPairFirst(autoEdgeCurves(s))
                                              : edgeCurvesFromFilesNearPart(partModel));
  s.workEdges.reset(polylineListCopy(edges.get()));
  const double r = partModel->cutter ? partModel->cutter->radius : 0.0;
  const PathListPtr loop(levelClosedLoop(s.offsetCurves.get(), 0));
  // Without the loop (no memory) the first half still gives a side.
  const PathPointList* firstLevel = loop                        ? loop.get()
                                    : s.offsetCurves->count > 0 ? s.offsetCurves->curves[0].get()
                                                                : nullptr;
  offsetWorkEdges(s, p.surface, kWorkEdgeOffsetShare * r, firstLevel);
}

// One path's holder check and lift out of the part, made while the path before it goes out.
struct PathReady {
  int checked = 1;
  std::int32_t lifted = 1;
  StepAhead step;
};

// The holder check, then, when it found no collision, the lift. With switches, their messages and what
// they throw are held for the path's turn, and they check with those switches, the run's when they were
// started: the emission beside them sets a resolution's own.
void makeReady(const FiveAxisSettings* settings, const PartLift& lift, PathPointList* path, std::int32_t kind,
               PathReady* r, const CollisionSwitches* switches) {
  const auto run = [&] {
    r->checked = holderCheckPathOfKind(settings, path, 0, kind);
    if (r->checked >= 0) r->lifted = liftOutOfPart(settings, lift, path);
  };
  if (switches)
    r->step([&] {
      const CollisionSwitchesPin pin(*switches);
      run();
    });
  else
    run();
}

// Last entry first: the holder check, the lift out of the part and the emission of every path (by feed
// sections when the edge feeds switch), then the final retract. A path that failed its lift or its emission
// is reported and the loop goes on; a holder collision or a stop ends it. Where the check shares nothing with
// the emission, the next path's check and lift run in the team while a path goes out; what they say goes
// out after it, where it went when they came after it.
void emitPaths(const FilletRunState& s, FiveAxisSettings* settings, FacetModel* partModel, RunValues& v) {
  const CycleParameters& p = cycleParameters();
  CurveList* paths = s.paths.get();
  PathListPtr work(v.feedSwitch ? pathListCreate(kSectionListCapacity, true) : nullptr);
  // Without the section list no path can go out at its feeds; the final retract still goes out.
  const bool canEmit = !v.feedSwitch || work;
  if (!canEmit) {
    messageNumberValue(message_level::kError, message_id::kNoMemory, "* Error: no memory", 0.0);
    v.pathLost = true;
  }
  const double edgeReach = (partModel->cutter ? partModel->cutter->radius : 0.0) + p.entryWidth;
  PartLift lift;
  if (canEmit) partLiftPrepare(partModel, &lift);
  const bool ahead = holderCheckStandsAlone(0);
  std::optional<PathReady> ready[2];
  ItemJoin join;
  std::atomic<bool> started{false}, done{false};
  const auto makeReadyAt = [&](int i) {
    PathReady& r = ready[i & 1].emplace();
    const CollisionSwitches switches = collisionSwitches();
    makeReady(settings, lift, paths->curves[i].get(), holderCheckTakeKind(), &r, ahead ? &switches : nullptr);
  };
  const auto loop = [&] {
    int i = canEmit ? paths->count - 1 : -1;
    if (i >= 0) makeReadyAt(i);
    for (; i >= 0 && !v.stopped; --i) {
      PathPointList* path = paths->curves[i].get();
      PathReady& r = *ready[i & 1];
      r.step.land();
      if (r.checked < 0) {
        reportHolderCollision();
        v.stopped = true;
        break;
      }
      bool emit = true;
      if (r.lifted == kRefineStopped) {
        v.stopped = true;
        break;
      }
      if (r.lifted < 0) {
        // Points left inside the part would gouge it.
        messageFormatInt(message_level::kError, "* Error: path %d not lifted out of the part, not emitted", i);
        v.pathLost = true;
        emit = false;
      }
      if (i > 0 && ahead) {
        PathReady* next = &ready[(i - 1) & 1].emplace();
        PathPointList* nextPath = paths->curves[i - 1].get();
        const std::int32_t kind = holderCheckTakeKind();
        const CollisionSwitches switches = collisionSwitches();
        started.store(false, std::memory_order_relaxed);
        done.store(false, std::memory_order_relaxed);
#pragma omp task default(shared) firstprivate(next, nextPath, kind, switches)
        {
          started.store(true, std::memory_order_release);
          {
            const ItemJoinScope joinable(&join);
            makeReady(settings, lift, nextPath, kind, next, &switches);
          }
          done.store(true, std::memory_order_release);
        }
      }
      if (emit) {
        const int emitted = work ? emitFeedSections(path, work.get(), s.workEdges.get(), settings, partModel, edgeReach)
                                 : emitPath(path, *settings, partModel);
        if (emitted < 0) {
          messageFormatInt(message_level::kError, "* Error: path not emitted whole (%d)", emitted);
          v.pathLost = true;
        }
      }
      if (i > 0 && ahead) {
        // This thread cannot take the tasks the check and the lift split off: it joins their loops. A step
        // not yet started runs here at the taskwait.
        while (started.load(std::memory_order_acquire) && !done.load(std::memory_order_acquire))
          if (!join.help()) std::this_thread::yield();
#pragma omp taskwait
      } else if (i > 0) {
        makeReadyAt(i - 1);
      }
    }
  };
  if (ahead)
    leadTeam(loop);
  else
    loop();
  if (const int finished = emitFinish(*settings, partModel); finished < 0) {
    messageFormatInt(message_level::kError, "* Error: final retract not emitted (%d)", finished);
    v.pathLost = true;
  }
}

// The contact model, its guide and the hub's facets over the blade's height and width with a cutter's
// margin. A profile that gives no facets or no guide leaves nothing to push the paths against: -1.
int contactSetup(FilletRunState& s, FacetModel* partModel) {
  const CycleParameters& p = cycleParameters();
  const FacetModel* local = s.bladeModelLocal.get();
  const double margin = (local->cutter ? local->cutter->radius : 0.0) + 1.0;
  if (contactModelLoad(s, p.profil, partModel) < 0 || facetModelIsEmpty(s.contactModel.get()) || !s.contactGuide)
    return -1;
  s.platformFacetModel.reset(platformFacets(s.hubPlatform.get(), partModel, 0.0, local->boxMin[2] - margin,
                                            local->boxMax[2] + margin, local->boxMin[1] - margin,
                                            local->boxMax[1] + margin));
  return s.platformFacetModel ? 1 : -1;
}

// The paths reshaped: pushed to the contact profile, turned into a spiral, given entry ramps, as the
// settings ask. 1; -1 after a message when memory runs out or the contact shift search fails.
int reshapePaths(FilletRunState& s, int side, int passCount) {
  const CycleParameters& p = cycleParameters();
  CurveList* paths = s.paths.get();
  if (p.curveContact != 0) {
    const double reach = contactModelMaxRadius(s.contactModel.get());
    messageNumberValue(message_level::kError, message_id::kContactPaths, "* Contact path calculation", 0.0);
    FacetModel* platform = s.platformFacetModel.get();
    facetModelApplyAllowance(platform, p.aufmassHori);
    facetModelAdjustCornerRadius(platform, p.aufmassHori);
    const int pushed = contactPathsBuild(paths, s.contactGuide.get(), s.bladeModel.get(), s.contactModel.get(),
                                         platform, reach, side, p.entryPathCt, p.sideAngle * kDegToRad);
    // A point that cannot be rested on the blade stops the pushing: the first path keeps the points pushed so far
    // (each rests on the blade) and the others their levels, so the run goes on with them, and says so.
    if (pushed < 0) messageFormatInt(message_level::kError, "* Error: contact paths not built (%d)", pushed);
  }
  int built = 1;
  if (passCount > 1) {
    messageNumberValue(message_level::kError, message_id::kSpiralPaths, "* Spiral path calculation", 0.0);
    built = spiralPathsBuild(paths, s.bladeModel.get());
  }
  if (built > 0 && p.entryPathCt > 0 && std::fabs(p.entryWidth) >= kGeomTol)
    built = p.entryLateral < -kGeomTol
                ? entryRampsLateral(paths, p.entryPathCt, p.entryWidth, p.horizustel)
                : entryRampsRadial(paths, p.entryPathCt, p.entryWidth, p.entryTypRadial, p.horizustel);
  if (built < 0) messageNumberValue(message_level::kError, message_id::kNoMemory, "* Error: no memory", 0.0);
  return built;
}

}  // namespace

BladeFilletVariants& bladeFilletVariants() {
  static BladeFilletVariants variants;
  return variants;
}

int bladeFilletPathsAndEdges(FilletRunState& s, const FiveAxisSettings* settings, int side) {
  const CycleParameters& p = cycleParameters();
  if (!s.offsetCurves || !s.paths || pathsFromLevels(s.offsetCurves.get(), s.paths.get()) < 0) return -1;
  // No edge curves from the blade: those of the levels, or none (every path then runs at the normal feed).
  if (!s.edgeCurves)
    s.edgeCurves.reset(edgeCurvesFromLevels(s.offsetCurves.get(), p.edgeFactor, p.entryPathCt, p.invertStep));
  s.workEdges.reset(polylineListCopy(s.edgeCurves.get()));
  if (s.edgeCurves && !s.workEdges) return -1;
  // The working edges moved over the blade toward the last path; a failure leaves them on the blade.
  const FacetModel* blade = s.bladeModelLocal.get();
  const double r = blade && blade->cutter ? blade->cutter->radius : 0.0;
  if (offsetTrimOn(p) && p.edgeMethod != 3 && s.paths->count > 0)
    offsetWorkEdges(s, p.surface, kWorkEdgeOffsetShare * r, s.paths->curves[s.paths->count - 1].get());
  // With *RVT7_IPOL the boundary surfaces take the edges first; where they cannot be built, the plain
  // cut. Edges that pass through the first path give no working edges.
  int boundary = -1;
  if (p.rvt7Ipol != 0)
    boundary = boundarySurfaceAxes(s.paths.get(), s.workEdges.get(), s.edgeCurves.get(), side, 1, settings->stepMin);
  if (boundary < 0) {
    s.workEdges = pathsStartAtEdge(s.paths.get(), std::move(s.workEdges), &s.edgeCurves);
    pathsAxesAtEdges(s.paths.get(), s.workEdges.get(), s.edgeCurves.get(), side, 1, settings->stepMin);
  }
  const int synced = pathsSyncSegmentParams(s.paths.get());
  if (const EdgeStepObserver observe = filletState().edgeStepObserver) observe(s.paths.get(), boundary);
  return synced;
}

int bladeFilletCompute(FiveAxisSettings* settings, FacetModel* partModel) {
  const CycleParameters& p = cycleParameters();
  FilletRunState& s = filletRunState();
  RunValues v;

  v.feedSwitch = feedSwitchWanted();
  const FeedStackModeScope feedStackMode(v.feedSwitch);

  // The levels divide the stock by the step; every level is held until the paths go out, so a step that
  // asks for more than the limit stops the run before anything is traced.
  if (p.horizustel < kGeomTol) {
    messageFormatDouble(message_level::kError, "* Error: level step *HORIZUSTEL %g too small", p.horizustel);
    return finish(settings, partModel, -1);
  }
  v.passCount = offsetLevelCount(p.stockWidth, p.horizustel);
  if (v.passCount < 0 || v.passCount + std::max<int>(p.entryPathCt, 0) > kMaxLevelCount) {
    messageFormatInt(message_level::kError, "* Error: *STOCK_WIDTH / *HORIZUSTEL asks for more than %d levels",
                     kMaxLevelCount);
    return finish(settings, partModel, -1);
  }

  s.hubPlatform.reset(platformFromSurfaceFile(p.hubSurfaceUntrimmed));
  if (!s.hubPlatform)
    return failSetup(settings, partModel, message_id::kPlatformNotClassified, "* error, not rotational or planar");
  if (p.complete != 0) {
    s.shroudPlatform.reset(platformFromSurfaceFile(p.shroudTqd));
    if (!s.shroudPlatform)
      return failSetup(settings, partModel, message_id::kPlatformNotClassified, "* error, not rotational or planar");
  }

  // The tool assembly's obstacles mostly name the part file: they take its facets from the pair load.
  FacetLoadReuse reuse(p.approx);
  const double margin = partModel->cutter ? partModel->cutter->radius : 0.0;
  int loaded = kFacetLoadOk, assembled = 1;
  // The neighbours' file, when asked for ahead, is made beside the part's load; a failed one is left out.
  ConversionAhead* const neighbours = conversionAhead();
  const std::function<bool()> makeNeighbours = [neighbours] { return neighbours->run(); };
  const auto loadPartAndAssembly = [&] {
    loaded = p.extraCount > 0 ? facetModelLoadPair(partModel, p.approx, p.extra3df,
                                                   neighbours ? makeNeighbours : std::function<bool()>{})
                              : facetModelLoad(partModel, p.approx);
    // A failed model answers every check with a collision: no path could be emitted.
    if (loaded >= 0) assembled = buildToolAssembly(settings, partModel);
  };
  // The blade's models need the part model's record, not its facets, and the automatic edge curves only
  // the blade's file: they are made beside the part and the tool assembly, and what they say goes out
  // where it did when they came after them. Quad models stay one after the other: their loads share the
  // turned boxes.
  const bool autoEdges = p.edgeAuto != 0 && (p.edgeMethod == 0 || p.edgeMethod == 2);
  StepAhead blade, edges;
  int bladeLoaded = -1;
  PolylineListPtr edgeCurves;
  if (partModel->kind == kFacetModelTriangles && bladeModelsCopy(s, partModel) > 0) {
    blade.run = true;
    edges.run = autoEdges;
    leadTeam([&] {
#pragma omp task default(shared)
      blade([&] {
        bladeLoaded = bladeModelsFill(s, p.surface);
        // The blade's conversion is done: its modules are unloaded here, beside the part's load (one the
        // neighbours' conversion is inside, when that ends).
        facetConvertersRelease();
        if (bladeLoaded >= 0) buildBladeBuckets(s, margin);
      });
      if (edges.run) {
#pragma omp task default(shared)
        edges([&] { edgeCurves.reset(edgeCurvesAuto(p.surface, s.hubPlatform.get())); });
      }
      loadPartAndAssembly();
    });
  } else {
    loadPartAndAssembly();
  }
  landConversionAhead();
  if (loaded < 0) {
    messageNumberText(message_level::kError, message_id::kMissingPolymesh, "* Error: Missing Polymesh file %s",
                      p.approx);
    return finish(settings, partModel, loaded);
  }
  if (assembled < 0) {
    messageFormatInt(message_level::kError, "* Error: tool assembly model not built (%d)", assembled);
    return finish(settings, partModel, -1);
  }
  reuse.end();

  if (blade.run) {
    blade.land();
  } else {
    bladeLoaded = bladeModelsLoad(s, partModel, p.surface);
    facetConvertersRelease();
    if (bladeLoaded >= 0) buildBladeBuckets(s, margin);
  }
  if (bladeLoaded < 0)
    return failSetup(settings, partModel, message_id::kNoBladeSurfaces, "* no blade surfaces selected");

  v.side = profileSideOfBlade(p.profil, s.bladeModel.get());
  v.offsetSign = offsetSideSign(s.hubPlatform.get(), s.bladeModel.get(), v.side);

  // Without a contact profile the contact paths have nothing to be pushed against.
  if (p.curveContact != 0 && contactSetup(s, partModel) < 0) {
    messageFormatInt(message_level::kError, "* Error: *CURVE_CONTACT %d without contact profile or hub facets",
                     p.curveContact);
    return finish(settings, partModel, -1);
  }

  // The blade's edge curves: from its surfaces or from profile files; else the levels give them later.
  if (autoEdges) {
    if (edges.run) {
      edges.land();
      s.edgeCurves = std::move(edgeCurves);
    } else {
      s.edgeCurves.reset(edgeCurvesAuto(p.surface, s.hubPlatform.get()));
    }
    // Kept for the feed sections' working edges; without the copy they are made anew.
    s.autoEdges.reset(polylineListCopy(s.edgeCurves.get()));
  } else if (p.edgeMethod == 0 || p.edgeMethod == 1)
    s.edgeCurves.reset(edgeCurvesFromFilesNearPart(partModel));
  // Untrimmed levels run on past the blade's ends: the edges are lengthened to still meet them.
  if (!offsetTrimOn(p) && partModel->cutter) edgeCurvesExtend(s.edgeCurves.get(), 2.0 * partModel->cutter->radius);

  s.offsetCurves.reset(curveListCreate(kCurveListCapacity));
  s.paths.reset(curveListCreate(kCurveListCapacity));
  if (!s.offsetCurves || !s.paths) {
    messageNumberValue(message_level::kError, message_id::kNoMemory, "* Error: no memory", 0.0);
    return finish(settings, partModel, -1);
  }
  const double r = partModel->cutter ? partModel->cutter->radius : 0.0;
  AbortCheckPause abortPause;
  const int built = p.complete == 0 ? offsetCurvesHubOnly(s, s.offsetCurves.get(), r, p.horizustel, v.offsetSign)
                                    : offsetCurvesHubAndShroud(s, s.offsetCurves.get(), r, p.horizustel, v.offsetSign);
  if (s.offsetCurves->count == 0) {
    // A stop before the first level is a stop, not a platform that does not fit.
    if (built == -2) return finish(settings, partModel, -2);
    messageNumberValue(message_level::kError, message_id::kPlatformDoesNotFit,
                       "* platform surface does not fit to requirement", 0.0);
    return finish(settings, partModel, -1);
  }
  // A stop or a failed level: the levels built so far go on, and only the result tells of it.
  v.levelsCut = built < 0;
  if (built == -2) abortPause.pause();

  v.direction = levelsSetOrder(s.offsetCurves.get(), p.climb, v.side, p.invertStep);

  if (bladeFilletPathsAndEdges(s, settings, v.side) < 0) {
    messageNumberValue(message_level::kError, message_id::kNoMemory, "* Error: no memory", 0.0);
    return finish(settings, partModel, -1);
  }

  if (reshapePaths(s, v.side, v.passCount) < 0) return finish(settings, partModel, -1);

  if (v.feedSwitch) rebuildWorkEdgesForFeeds(s, partModel);
  if (finishPaths(s, settings, v) < 0) return finish(settings, partModel, -1);
  emitPaths(s, settings, partModel, v);

  return finish(settings, partModel, v.levelsCut || v.stopped || v.pathLost ? -2 : 1);
}

}  // namespace kx
