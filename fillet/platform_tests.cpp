#include "fillet/platform_tests.h"

#include <memory>
#include <new>
#include <vector>

#include "geom/polyline3d.h"
#include "geom/vec3.h"
#include "model/surface_record_reader.h"
#include "nurbs/curve_linearizer.h"
#include "nurbs/rat_bspline.h"
#include "nurbs/surface_classify.h"
#include "nurbs/surface_record.h"

namespace kx {

namespace {

// Tolerance of the shape tests and of the linearisation of their curves.
constexpr double kShapeTol = 0.001;
// Library settings the shape tests are tuned for: the allowance on a fitted circle's swept angle,
// the axis and spare tolerances, and a largest circle radius far above any hub.
constexpr double kLinearizerAngleTol = 0.01;
constexpr double kLargestCircleRadius = 100000.0;
// Records the reader list starts with; it grows past them.
constexpr int kRecordListCapacity = 10;

struct RecordListDeleter {
  void operator()(SurfaceRecordList* l) const { surfaceRecordListFree(l); }
};

void setShapeTolerances() {
  curveLinearizerSetTolerance(0, kLinearizerAngleTol);
  ratBSplSetTolerance(0, kShapeTol);
  ratBSplSetTolerance(3, kShapeTol);
  ratBSplSetTolerance(2, kLargestCircleRadius);
}

// The file's first surface, or null.
RatBSplSurfPtr readFirstSurface(const char* file) {
  if (!file) return nullptr;
  std::unique_ptr<SurfaceRecordList, RecordListDeleter> list(surfaceRecordListCreate(kRecordListCapacity));
  if (!list) return nullptr;
  surfaceReaderSetMode(1);
  if (surfaceRecordListReadFile(file, list.get()) != 1 || list->records.empty()) return nullptr;
  return RatBSplSurfPtr(surfaceRecordToRatBSpl(&list->records.front()));
}

// The curve's linearisation with the normalised curve parameter of each point; null on failure.
RatBSplCurvePtr linearize(RatBSplCurve* curve, std::vector<double>* params) {
  double deviation = 0.0;
  return RatBSplCurvePtr(ratBSplCurveLinearize(curve, kShapeTol, &deviation, params));
}

}  // namespace

RatBSplSurf* surfaceRecordToRatBSpl(const SurfaceRecord* s) {
  if (!s || !surfaceRecordNetIsValid(s->net)) return nullptr;
  const SurfaceRecordNet& n = s->net;
  // The net is already row-major with countV points per row: layout 0.
  return ratBSplSurfCreate(n.orderU, n.orderV, n.countU + n.orderU, n.countV + n.orderV, n.knotsU.data(),
                           n.knotsV.data(), n.points.data(), n.isRational() ? n.weights.data() : nullptr, 0,
                           n.periodicU, n.periodicV);
}

int platformTestRotational(const char* file, Polyline3D* profile, double axisPoint[3], double axisDir[3]) {
  if (!profile) return -1;
  RatBSplSurfPtr surface = readFirstSurface(file);
  if (!surface) return -1;
  setShapeTolerances();
  double point[3], dir[3], radius[3];
  RatBSplCurve* raw = nullptr;
  const int found = ratBSplSurfIsRevolution(surface.get(), point, kShapeTol, 0, 0, dir, radius, &raw);
  RatBSplCurvePtr curve(raw);
  if (found == 0 || !curve) return -1;
  // A flat disc is a surface of revolution too, but its meridian has no height to extend or trace
  // along: the planar test takes it.
  double planePoint[3], normal[3], uEdge[3];
  if (ratBSplSurfIsPlanar(surface.get(), planePoint, normal, uEdge) == 1) return -1;
  RatBSplCurvePtr line = linearize(curve.get(), nullptr);
  if (!line) return -1;
  for (int i = 0; i < line->controls(); ++i)
    if (polylineAppendPoint(profile, line->point(i)) < 0) return -1;
  vec3Copy(axisPoint, point);
  vec3Copy(axisDir, dir);
  return 1;
}

int platformTestPlanar(const char* file, double point[3], double normal[3]) {
  RatBSplSurfPtr surface = readFirstSurface(file);
  if (!surface) return -1;
  setShapeTolerances();
  double p[3], n[3], uEdge[3];
  if (ratBSplSurfIsPlanar(surface.get(), p, n, uEdge) == 0) return -1;
  vec3Copy(point, p);
  vec3Copy(normal, n);
  return 1;
}

int platformTestRuled(const char* file, Polyline3D* a, Polyline3D* b) {
  if (!a || !b) return -1;
  RatBSplSurfPtr surface = readFirstSurface(file);
  if (!surface) return -1;
  setShapeTolerances();
  RatBSplCurve *rawFirst = nullptr, *rawSecond = nullptr;
  const int found = ratBSplSurfIsRuled(surface.get(), kShapeTol, &rawFirst, &rawSecond, nullptr);
  RatBSplCurvePtr first(rawFirst), second(rawSecond);
  if (found == 0 || !first || !second) return -1;
  try {
    std::vector<double> paramsA, paramsB;
    RatBSplCurvePtr lineA = linearize(first.get(), &paramsA);
    RatBSplCurvePtr lineB = linearize(second.get(), &paramsB);
    if (!lineA || !lineB || paramsA.size() != static_cast<std::size_t>(lineA->controls()) ||
        paramsB.size() != static_cast<std::size_t>(lineB->controls()))
      return -1;
    // Inserted at the curve's own parameter: point indices would pair unrelated points of curves
    // linearised into different counts.
    for (int i = 0; i < lineA->controls(); ++i)
      if (polylineInsertAtParam(a, paramsA[static_cast<std::size_t>(i)], lineA->point(i)) < 0) return -1;
    for (int i = 0; i < lineB->controls(); ++i)
      if (polylineInsertAtParam(b, paramsB[static_cast<std::size_t>(i)], lineB->point(i)) < 0) return -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 1;
}

}  // namespace kx
