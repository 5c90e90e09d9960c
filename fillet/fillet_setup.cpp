/*
 * Sets up the blade, contact and tool-assembly inputs of a fillet run in the run state.
 * bladeModelsLoad makes two facet-free copies of the part model's record. bladeModelsFill then
 * converts the blade's surface file to a facet file in the temp directory, loads it into the
 * calculation-frame model, and copies the facets into the local model, which it moves into the hub
 * platform's frame and prepares. contactModelLoad builds the contact-mode model and guide from a
 * profile file. The remaining helpers pick sides from box and boundary geometry, lengthen edge
 * curves and fill the tool-assembly file names.
 */
#include "fillet/fillet_setup.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "collision/facet_convert.h"
#include "collision/facet_loader.h"
#include "collision/facet_model.h"
#include "collision/tool_assembly.h"
#include "fillet/fillet_run_state.h"
#include "fillet/platform_surface.h"
#include "geom/mat4.h"
#include "geom/profile.h"
#include "geom/profile_file.h"
#include "geom/task_split.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "settings/cycle_parameters.h"

namespace kx {

namespace {

// How polylineExtendEnds lengthens the edge curves: both ends.
constexpr int kExtendBothEnds = 3;
// Below this many triangles one thread moves them into the local frame.
constexpr std::int64_t kParallelTransformMin = 8192;

// A null, empty or space-led name counts as no file.
bool isBlankName(const char* name) { return !name || !name[0] || name[0] == ' '; }

// A copy of the part model's record that shares nothing of its facets.
OwnFacetModelPtr detachedCopy(const FacetModel* partModel) {
  OwnFacetModelPtr copy(facetModelCopy(partModel));
  facetModelDetachFacets(copy.get());
  return copy;
}

// 0 when the file was converted.
int convertBlade(const char* surfaceFile, const char* output) {
  const CycleParameters& p = cycleParameters();
  const double tolerance = p.precision / unitFactor();
  // The module route is tried only when tqdfaclen is nonzero; a negative result there falls back
  // to the direct converter, whose result is returned as it is.
  if (p.tqdfaclen != 0.0 &&
      facetConvertThroughModule(surfaceFile, output, p.cfgDir, p.inchMode, p.dllDir, tolerance, p.tqdfaclen) >= 0)
    return 0;
  return convertTqdToFacetFile(surfaceFile, output, p.dllDir, tolerance);
}

}  // namespace

int bladeModelsLoad(FilletRunState& s, FacetModel* partModel, const char* surfaceFile) {
  if (isBlankName(surfaceFile)) return -1;
  if (bladeModelsCopy(s, partModel) < 0) return -1;
  return bladeModelsFill(s, surfaceFile);
}

int bladeModelsCopy(FilletRunState& s, const FacetModel* partModel) {
  s.bladeModel = detachedCopy(partModel);
  s.bladeModelLocal = detachedCopy(partModel);
  return s.bladeModel && s.bladeModelLocal ? 1 : -1;
}

int bladeModelsFill(FilletRunState& s, const char* surfaceFile) {
  if (isBlankName(surfaceFile) || !s.bladeModel || !s.bladeModelLocal) return -1;
  char output[kTextFieldSize];
  if (!tempDirFilePath("blade.3df", output, sizeof output)) return -1;
  if (convertBlade(surfaceFile, output) != 0) return -1;
  if (facetModelLoad(s.bladeModel.get(), output) != kFacetLoadOk) return -1;
  // The local model starts as the same facets: a copy, not a second read of the file.
  if (facetModelCopyFacets(s.bladeModelLocal.get(), s.bladeModel.get()) != kFacetLoadOk) return -1;
  FacetModel& local = *s.bladeModelLocal;
  // Without a hub platform the local model stays in the calculation frame, but is still prepared.
  if (s.hubPlatform && local.mesh) {
    const Mat4& m = s.hubPlatform->calcToLocal;
    TriangleMesh& mesh = *local.mesh;
    // Each triangle stores its three vertices as nine consecutive doubles, and a range rewrites
    // only its own triangles; below kParallelTransformMin triangles one thread does them all.
    forEachTaskRange(mesh.count, kParallelTransformMin, [&](std::int64_t first, std::int64_t end) {
      for (std::int64_t i = first; i < end; ++i) {
        double* t = mesh.items[static_cast<std::size_t>(i)].data();
        for (int v = 0; v < 3; ++v) {
          double q[3];
          // The result goes through q so that the point is not overwritten while it is still being
          // read.
          mat4TransformPoint(t + 3 * v, m, q);
          for (int k = 0; k < 3; ++k) t[3 * v + k] = q[k];
        }
      }
    });
  }
  return facetModelPrepare(&local) < 0 ? -1 : 1;
}

int contactModelLoad(FilletRunState& s, const char* profileFile, FacetModel* partModel) {
  if (isBlankName(profileFile)) return -1;
  s.contactModel = detachedCopy(partModel);
  if (s.contactModel) {
    facetModelLoadProfileFile(s.contactModel.get(), profileFile);
    const CycleParameters& p = cycleParameters();
    // The difference between the horizontal allowance and the general one is applied only when it
    // is kGeomTol or more.
    if (std::fabs(p.aufmassHori - p.aufmass) >= kGeomTol)
      facetModelApplyAllowance(s.contactModel.get(), p.aufmassHori - p.aufmass);
  }
  const PolylineListPtr list(polylineListReadProfileFile(profileFile));
  // The guide is the first profile only; an empty or unreadable file leaves contactGuide as it
  // was, and the function still returns 1.
  if (list && list->polyline && list->polyline->count > 0)
    s.contactGuide.reset(polylineFromPoints(list->polyline->point(0), list->polyline->count));
  return 1;
}

double contactModelMaxRadius(const FacetModel* model) {
  double best = 0.0;
  if (!model || !model->mesh) return best;
  for (int i = 0; i < model->mesh->count; ++i) {
    const double* t = model->mesh->items[static_cast<std::size_t>(i)].data();
    for (int v = 0; v < 3; ++v)
      best = std::fmax(best, std::sqrt(t[3 * v + 1] * t[3 * v + 1] + t[3 * v + 2] * t[3 * v + 2]));
  }
  return best;
}

int profileSideOfBlade(const char* profileFile, const FacetModel* bladeModel) {
  const ProfilePtr profile(profileReadFile(profileFile));
  if (!profile || profile->count < 1 || !profile->points) return 0;
  const double x = profile->points[0][0];
  // 1 when the first point lies nearer the box's low x end, otherwise -1, ties included; for
  // example, a box 0..10 and x = 3 give 3 < 7, so 1.
  return x - bladeModel->boxMin[0] < bladeModel->boxMax[0] - x ? 1 : -1;
}

int offsetSideSign(const PlatformSurface* hub, const FacetModel* bladeModel, int side) {
  if (hub->kind == 1) {
    // origin is already a calculation-frame point of the axis.
    const double d = bladeModel->boxMax[0] - hub->origin[0];
    // A d of 0 gives -1 for either side.
    return (d > 0.0 && side > 0) || (d < 0.0 && side < 0) ? 1 : -1;
  }
  const Polyline3D* a = hub->boundaryA.get();
  const Polyline3D* b = hub->boundaryB.get();
  if (!a || !b || a->count < 1 || b->count < 1) return -1;
  double t[3], pb[3], u[3], n[3];
  if (polylineTangent(a, a->params[0], t) < 0 || polylineEvaluate(b, b->params[0], pb) < 0) return -1;
  const double* pa = a->point(0);
  const double d[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  if (vec3NormalizeChecked(d, u) < 0 || vec3UnitCross(t, u, n) < 0) return -1;
  // n is normal to boundary A's start tangent and to the direction from A's first point to B's
  // start; the sign of side times its x component decides.
  return side * n[0] > 0.0 ? 1 : -1;
}

void edgeCurvesExtend(PolylineNode* list, double length) {
  for (PolylineNode* node = list; node; node = node->next)
    if (node->polyline) polylineExtendEnds(node->polyline.get(), length, kExtendBothEnds);
}

void toolAssemblyFilesFill(ToolAssemblyFiles* files) {
  const CycleParameters& p = cycleParameters();
  files->contourFile = p.toolContour;
  files->checkHead = p.checkHead;
  // Empty names fall back: the head to the approximation facets, the holder to the head's own
  // name, the extension to the holder as already chosen, and the shank to the approximation
  // facets.
  files->headFacets = p.head3df[0] ? p.head3df : p.approx;
  files->holderFacets = p.holder3df[0] ? p.holder3df : p.head3df;
  files->extensionFacets = p.extension3df[0] ? p.extension3df : files->holderFacets;
  files->shankFacets = p.shank3df[0] ? p.shank3df : p.approx;
  files->headClearance = p.headClearance;
  files->holderClearance = p.holderClearance;
  files->extensionClearance = p.extensionClearance;
  files->shankClearance = p.shankClearance;
}

}  // namespace kx
