#include "fillet/blade_fillet.h"

#include <cmath>
#include <utility>

#include "collision/facet_loader.h"
#include "collision/facet_model.h"
#include "collision/radial_grid.h"
#include "collision/tool_assembly.h"
#include "cycle/cycle_parameters.h"
#include "cycle/message_ids.h"
#include "cycle/messages.h"
#include "cycle/run_settings.h"
#include "fillet/boundary_axes.h"
#include "fillet/closed_paths.h"
#include "fillet/edge_crossings.h"
#include "fillet/fillet_run_state.h"
#include "fillet/fillet_setup.h"
#include "fillet/fillet_state.h"
#include "fillet/height_grid.h"
#include "fillet/offset_levels.h"
#include "fillet/path_order.h"
#include "fillet/path_sections.h"
#include "fillet/platform_surface.h"
#include "geom/curve_list.h"
#include "geom/tolerances.h"

namespace kx {

namespace {

// Capacity of the level and path lists.
constexpr int kCurveListCapacity = 1000;
// The blade's radial grid: columns, rows and first capacity of a cell.
constexpr int kBucketColumns = 50;
constexpr int kBucketRows = 50;
constexpr int kBucketCapacity = 100;

// Values of one call that the later steps read.
struct RunValues {
  int side = 0;          // the profile's side of the blade
  int offsetSign = 1;    // the sign of the level offset away from the blade
  int passCount = 1;     // levels across the stock
  int direction = 1;     // -1 for conventional milling: the tilt turns the other way
  bool stopped = false;  // a stop or a failed level: the run ends with -2 after what was built
};

// Frees the run state, the part's facets and the height grid on every exit.
int finish(FiveAxisSettings* settings, FacetModel* partModel, int result) {
  bladeFilletFreeState(partModel);
  heightGridFree(settings->heightGrid);
  settings->heightGrid = nullptr;
  return result;
}

int failSetup(FiveAxisSettings* settings, FacetModel* partModel, int id, const char* text) {
  messageNumberValue(message_level::kError, id, text, 0.0);
  return finish(settings, partModel, -1);
}

// The tool-assembly model for the settings' check mode, and the height grid that switches the holder
// check on. The builder's result: 1, 0 (an outline went un-offset) or -1 (the model is marked failed).
int buildToolAssembly(FiveAxisSettings* settings, FacetModel* partModel) {
  CycleParameters& p = cycleParameters();
  if (settings->collisionCheck == 0) return toolAssemblyBuildCutterOnly(partModel, settings);
  int built = 0;
  // The holder builders check against the part with the cutter less the allowance.
  const double allowance = partModel->cutter ? p.aufmass : 0.0;
  if (p.toolCollCheck != 0) {
    collisionSetTiltAngle(settings->tiltMax);
    messageNumberValue(message_level::kError, message_id::kCreatingCollisionModel, "* Creating collision model", 0.0);
    if (partModel->cutter) partModel->cutter->radius -= allowance;
    ToolAssemblyFiles files;
    toolAssemblyFilesFill(&files);
    built = toolAssemblyBuildWithExtension(partModel, &settings->tool, p.aufmass, &files);
    if (partModel->cutter) partModel->cutter->radius += allowance;
  } else if (!p.holder3df[0] && !p.head3df[0]) {
    built = toolAssemblyBuildFromToolData(partModel, &settings->tool, holderClearance(), settings->tiltMax);
  } else {
    collisionSetTiltAngle(settings->tiltMax);
    messageNumberValue(message_level::kError, message_id::kCreatingCollisionModel, "* Creating collision model", 0.0);
    if (partModel->cutter) partModel->cutter->radius -= allowance;
    built = toolAssemblyBuildFromHolderFiles(partModel, &settings->tool, p.aufmass, p.holder3df, p.head3df, p.holderTqd,
                                             p.headTqd, p.holderClearance, p.headClearance);
    if (partModel->cutter) partModel->cutter->radius += allowance;
  }
  p.wcoll = 0;
  // Step 0: no cells; the pointer alone switches the holder check on.
  settings->heightGrid = heightGridCreate(0.0, partModel->boxMin, partModel->boxMax);
  if (settings->heightGrid) heightGridFill(settings->heightGrid, partModel);
  return built;
}

// The blade's triangles by height and radius about the z axis. A grid that could not be made or
// filled completely would miss facets: without it every facet is searched.
void buildBladeBuckets(const FacetModel* partModel) {
  FilletRunState& s = filletRunState();
  const FacetModel* local = s.bladeModelLocal.get();
  s.bladeBuckets.reset(radialBucketGridCreate(kBucketColumns, kBucketRows, kBucketCapacity));
  const double axisPoint[3] = {0.0, 0.0, 0.0};
  const double margin = partModel->cutter ? partModel->cutter->radius : 0.0;
  if (s.bladeBuckets && radialBucketGridFill(s.bladeBuckets.get(), axisPoint, local->mesh, margin) < 0)
    s.bladeBuckets.reset();
}

}  // namespace

int bladeFilletPathsAndEdges(const FiveAxisSettings* settings, int side) {
  const CycleParameters& p = cycleParameters();
  FilletRunState& s = filletRunState();
  if (!s.offsetCurves || !s.paths || pathsFromLevels(s.offsetCurves.get(), s.paths.get()) < 0) return -1;
  // No edge curves from the blade: those of the levels, or none (every path then runs at the normal feed).
  if (!s.edgeCurves) s.edgeCurves.reset(edgeCurvesFromLevels(s.offsetCurves.get(), p.edgeFactor, p.entryPathCt));
  s.workEdges.reset(polylineListCopy(s.edgeCurves.get()));
  if (s.edgeCurves && !s.workEdges) return -1;
  // Working edges offset over the blade come with the blade's own edge curves, which are not built yet.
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
  CycleParameters& p = cycleParameters();
  FilletRunState& s = filletRunState();
  RunValues v;

  if (p.rvt7Ipol != 0) p.offsetTrim = 1;

  s.hubPlatform.reset(platformFromSurfaceFile(p.hubSurfaceUntrimmed));
  if (!s.hubPlatform)
    return failSetup(settings, partModel, message_id::kPlatformNotClassified, "* error, not rotational or planar");
  if (p.complete != 0) {
    s.shroudPlatform.reset(platformFromSurfaceFile(p.shroudTqd));
    if (!s.shroudPlatform)
      return failSetup(settings, partModel, message_id::kPlatformNotClassified, "* error, not rotational or planar");
  }

  const int loaded =
      p.extraCount > 0 ? facetModelLoadPair(partModel, p.approx, p.extra3df) : facetModelLoad(partModel, p.approx);
  if (loaded < 0) {
    messageNumberText(message_level::kError, message_id::kMissingPolymesh, "* Error: Missing Polymesh file %s",
                      p.approx);
    return finish(settings, partModel, loaded);
  }

  // A failed model answers every check with a collision: no path could be emitted.
  if (const int built = buildToolAssembly(settings, partModel); built < 0) {
    messageFormatInt(message_level::kError, "* Error: tool assembly model not built (%d)", built);
    return finish(settings, partModel, -1);
  }

  if (bladeModelsLoad(partModel, p.surface) < 0)
    return failSetup(settings, partModel, message_id::kNoBladeSurfaces, "* no blade surfaces selected");

  buildBladeBuckets(partModel);

  v.side = profileSideOfBlade(p.profil, s.bladeModel.get());
  v.offsetSign = offsetSideSign(s.hubPlatform.get(), s.bladeModel.get(), v.side);

  // The contact paths are not built yet: a run asking for them would end without them unnoticed.
  if (p.curveContact != 0) {
    messageFormatInt(message_level::kError, "* Error: contact paths (*CURVE_CONTACT %d) are not available",
                     p.curveContact);
    return finish(settings, partModel, -1);
  }

  s.offsetCurves.reset(curveListCreate(kCurveListCapacity));
  s.paths.reset(curveListCreate(kCurveListCapacity));
  if (!s.offsetCurves || !s.paths) {
    messageNumberValue(message_level::kError, message_id::kNoMemory, "* Error: no memory", 0.0);
    return finish(settings, partModel, -1);
  }
  // The levels divide the stock by the step.
  if (p.horizustel < kGeomTol) {
    messageFormatDouble(message_level::kError, "* Error: level step *HORIZUSTEL %g too small", p.horizustel);
    return finish(settings, partModel, -1);
  }
  v.passCount = static_cast<int>(std::trunc(p.stockWidth / p.horizustel)) + 1;

  const double r = partModel->cutter ? partModel->cutter->radius : 0.0;
  const int built = p.complete == 0 ? offsetCurvesHubOnly(s.offsetCurves.get(), r, p.horizustel, v.offsetSign)
                                    : offsetCurvesHubAndShroud(s.offsetCurves.get(), r, p.horizustel, v.offsetSign);
  if (s.offsetCurves->count == 0) {
    // A stop before the first level is a stop, not a platform that does not fit.
    if (built == -2) return finish(settings, partModel, -2);
    messageNumberValue(message_level::kError, message_id::kPlatformDoesNotFit,
                       "* platform surface does not fit to requirement", 0.0);
    return finish(settings, partModel, -1);
  }
  // A stop or a failed level: the levels built so far go on.
  v.stopped = built < 0;

  v.direction = levelsSetOrder(s.offsetCurves.get(), p.climb, v.side, p.invertStep);

  if (bladeFilletPathsAndEdges(settings, v.side) < 0) {
    messageNumberValue(message_level::kError, message_id::kNoMemory, "* Error: no memory", 0.0);
    return finish(settings, partModel, -1);
  }

  return finish(settings, partModel, v.stopped ? -2 : 1);
}

}  // namespace kx
