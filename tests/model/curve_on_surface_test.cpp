#include "model/curve_on_surface.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "geom/messages.h"
#include "geom/vec3.h"
#include "geom/work_frames.h"
#include "model/curve_on_surface_internal.h"
#include "nurbs/surface_deboor.h"
#include "tests/alloc_failure.h"
#include "tests/cycle/scratch_files.h"
#include "tests/nurbs/message_capture.h"
#include "tests/nurbs/surface_fixtures.h"

namespace kx {
namespace {

using Point = std::array<double, 3>;

struct CurveDeleter {
  void operator()(CurveOnSurface* c) const { curveOnSurfaceFree(c); }
};
using CurvePtr = std::unique_ptr<CurveOnSurface, CurveDeleter>;

CurvePtr makeCurve(const std::vector<Point>& pts) {
  std::vector<double> flat;
  for (const Point& p : pts) flat.insert(flat.end(), p.begin(), p.end());
  return CurvePtr(
      curveOnSurfaceCreate(reinterpret_cast<const double(*)[3]>(flat.data()), static_cast<int>(pts.size())));
}

// ---- creation ----

TEST(CurveOnSurfaceCreate, CopiesPointsAndAccumulatesChordLengths) {
  CurvePtr c = makeCurve({{0, 0, 0}, {3, 4, 0}, {3, 4, 12}});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->count, 3);
  EXPECT_EQ(c->capacity, 103);
  const double arcs[3] = {0, 5, 17};
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(c->arcLengths[i], arcs[i]);
    EXPECT_EQ(c->surfaceIndices[i], -1);
    EXPECT_EQ(c->flatFlags[i], 0);
    EXPECT_EQ(c->spareCounts[i], 0);
    EXPECT_EQ(c->normalFlags[i], 0);
    EXPECT_EQ(c->normal(i)[0], 0.0);
  }
  EXPECT_EQ(c->point(2)[2], 12.0);
  EXPECT_EQ(c->next, nullptr);

  CurvePtr empty(curveOnSurfaceCreate(nullptr, 5));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->count, 0);
  EXPECT_EQ(empty->capacity, 105);
  EXPECT_EQ(curveOnSurfaceCreate(nullptr, -1), nullptr);
  curveOnSurfaceFree(nullptr);
}

// Node and ten arrays: a failure at any of them gives null and keeps nothing (the leak checker
// watches).
TEST(CurveOnSurfaceCreate, FailedAllocationKeepsNothing) {
  const double pts[2][3] = {{0, 0, 0}, {1, 0, 0}};
  for (int allowed = 0; allowed < 11; ++allowed) {
    test::AllocationBudget budget(allowed);
    EXPECT_EQ(curveOnSurfaceCreate(pts, 2), nullptr) << allowed << " allocations allowed";
  }
  test::AllocationBudget budget(11);
  CurvePtr c(curveOnSurfaceCreate(pts, 2));
  EXPECT_TRUE(c);
}

// The chain owns its nodes; a long one is freed without one nested call per node.
TEST(CurveOnSurfaceCreate, FreeTakesTheWholeChain) {
  CurvePtr head = makeCurve({{0, 0, 0}});
  head->next.reset(curveOnSurfaceCreate(nullptr, 0));
  CurveOnSurface* tail = head->next.get();
  for (int i = 0; i < 200000; ++i) {
    tail->next = std::make_unique<CurveOnSurface>();
    tail = tail->next.get();
  }
  head.reset();
}

// ---- offset points ----

struct OffsetCase {
  const char* name;
  bool outward;  // Su x Sv points away from the centre
  int hasOffset;
  double offset;
  double radius;  // expected distance from the centre
};

void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.name; }

class SurfacePointWithOffset : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(SurfacePointWithOffset, MovesAlongTheUnitNormal) {
  const OffsetCase& c = GetParam();
  SurfaceRecord rec;
  rec.net = test::makeSphereOctant(5.0, 1.0, !c.outward);
  rec.hasOffset = c.hasOffset;
  rec.offset = c.offset;
  for (double u : {0.2, 0.5, 0.8})
    for (double v : {0.1, 0.6}) {
      double base[3], out[3];
      ASSERT_EQ(nurbsSurfacePoint(rec.net, u, v, base), 1);
      ASSERT_EQ(surfacePointWithOffset(&rec, u, v, out), 0);
      EXPECT_NEAR(vec3Length(out), c.radius, 1e-9);
      // Along the radius through the surface point.
      EXPECT_NEAR(vec3CrossLength(out, base), 0.0, 1e-9);
      EXPECT_GT(vec3Dot(out, base), 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SurfacePointWithOffset,
                         ::testing::Values(OffsetCase{"outward_normal", true, 1, 2.0, 7.0},
                                           OffsetCase{"inward_normal", false, 1, 2.0, 3.0},
                                           OffsetCase{"negative_offset_outward", true, 1, -1.5, 3.5},
                                           OffsetCase{"no_offset", true, 0, 2.0, 5.0}),
                         [](const ::testing::TestParamInfo<OffsetCase>& i) { return std::string(i.param.name); });

TEST(SurfacePointWithOffsetFailure, ReportsMessage568) {
  SurfaceRecord rec;
  rec.net = test::makeNet(50, 2, 50, 2, 1.0);
  test::MessageCapture messages(false);
  double out[3];
  EXPECT_EQ(surfacePointWithOffset(&rec, 0.5, 0.5, out), -1);
  EXPECT_EQ(messages.texts(), std::vector<std::string>{"568,0"});
  messages.clear();
  EXPECT_EQ(surfacePointWithOffset(nullptr, 0.5, 0.5, out), -1);
  EXPECT_EQ(messages.texts(), std::vector<std::string>{"568,0"});
}

// ---- projection onto several surfaces ----

// A surface with its analytic unit tangents and normal at the foot of a point.
struct Surface {
  SurfaceRecord record;
  bool flat;
  std::function<void(const double* p, double* su, double* sv, double* n)> frame;
};

SurfaceRecord trimmed(SurfaceRecordNet net) {
  SurfaceRecord r;
  r.net = std::move(net);
  TrimLoop loop;
  loop.points = {0, 0, 1, 0, 1, 1, 0, 1};
  r.loops.push_back(loop);
  return r;
}

Surface planePatch(double x0, double x1, double y0, double y1, double z) {
  return {trimmed(test::makeBilinear(1.0, {{x0, y0, z}, {x1, y0, z}, {x0, y1, z}, {x1, y1, z}})), true,
          [](const double*, double* su, double* sv, double* n) {
            su[0] = 1, su[1] = 0, su[2] = 0;
            sv[0] = 0, sv[1] = 1, sv[2] = 0;
            n[0] = 0, n[1] = 0, n[2] = 1;
          }};
}

// Quarter of the cylinder of radius 10 about the z axis, 0 <= z <= 10.
Surface cylinder10() {
  return {trimmed(test::makeQuarterCylinder(10.0, 10.0, 1.0)), false,
          [](const double* p, double* su, double* sv, double* n) {
            const double r = std::hypot(p[0], p[1]);
            su[0] = -p[1] / r, su[1] = p[0] / r, su[2] = 0;
            sv[0] = 0, sv[1] = 0, sv[2] = 1;
            n[0] = p[0] / r, n[1] = p[1] / r, n[2] = 0;
          }};
}

// A patch whose face has a hole: two loops, which only the dense search (no trim test) accepts.
Surface planeWithHole(double x0, double x1, double y0, double y1, double z) {
  Surface s = planePatch(x0, x1, y0, y1, z);
  TrimLoop hole;
  hole.points = {0.4, 0.4, 0.6, 0.4, 0.6, 0.6, 0.4, 0.6};
  s.record.loops.push_back(hole);
  return s;
}

SurfaceRecordList listOf(const std::vector<Surface>& surfaces) {
  SurfaceRecordList list;
  for (const Surface& s : surfaces) list.records.push_back(s.record);
  return list;
}

Point onCylinder(double angle, double z, double off = 0.0) {
  return {(10 + off) * std::cos(angle), (10 + off) * std::sin(angle), z};
}

struct SeveralCase {
  const char* name;
  std::vector<Surface> surfaces;
  std::vector<Point> points;
  std::vector<int> want;  // surface index per point
  int result;
};

void PrintTo(const SeveralCase& c, std::ostream* os) { *os << c.name; }

class ProjectOntoSeveral : public ::testing::TestWithParam<SeveralCase> {};

// An accepted foot may lie 0.001 from the exact one: on the cylinder of radius 10 its directions then
// turn by up to 1e-4.
void expectNear(const double* got, const double* want, const char* what, int i) {
  double d[3];
  vec3Sub(got, want, d);
  EXPECT_LT(vec3Length(d), 2e-4) << what << " of point " << i;
  EXPECT_NEAR(vec3Length(got), 1.0, 1e-12) << what << " of point " << i;
}

TEST_P(ProjectOntoSeveral, FindsTheSurfaceAndItsFrame) {
  const SeveralCase& c = GetParam();
  const SurfaceRecordList list = listOf(c.surfaces);
  CurvePtr curve = makeCurve(c.points);
  EXPECT_EQ(curve_on_surface::projectPointsOnSurfaces(curve.get(), list), c.result);
  for (int i = 0; i < curve->count; ++i) {
    const int idx = curve->surfaceIndices[i];
    EXPECT_EQ(idx, c.want[static_cast<std::size_t>(i)]) << "point " << i;
    EXPECT_EQ(vec3Distance(curve->point(i), c.points[static_cast<std::size_t>(i)].data()), 0.0);
    if (idx < 0) {
      EXPECT_EQ(curve->flatFlags[i], 0);
      for (double* v : {curve->firstTangent(i), curve->secondTangent(i), curve->normal(i)})
        EXPECT_EQ(vec3Length(v), 0.0) << "point " << i;
      continue;
    }
    const Surface& s = c.surfaces[static_cast<std::size_t>(idx)];
    EXPECT_EQ(curve->flatFlags[i], s.flat ? 1 : 0) << "point " << i;
    double su[3], sv[3], n[3];
    s.frame(curve->point(i), su, sv, n);
    expectNear(curve->firstTangent(i), su, "first tangent", i);
    expectNear(curve->secondTangent(i), sv, "second tangent", i);
    expectNear(curve->normal(i), n, "normal", i);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ProjectOntoSeveral,
                         ::testing::Values(SeveralCase{"patches_side_by_side",
                                                       {planePatch(0, 10, 0, 10, 0), planePatch(10, 20, 0, 10, 0)},
                                                       {{5, 5, 0}, {15, 5, 0}, {12, 3, 0.0005}, {3, 3, 0}, {9.5, 9, 0}},
                                                       {0, 1, 1, 0, 0},
                                                       1},
                                           // 0.05 from one, 0.07 from the other: beyond the acceptance, inside the band
                                           // where the projection converges. The nearer wins whichever is tried first.
                                           SeveralCase{"nearer_of_two_stacked",
                                                       {planePatch(0, 10, 0, 10, 0.12), planePatch(0, 10, 0, 10, 0)},
                                                       {{5, 5, 0.05}, {5, 5, 0.08}, {6, 4, 0.05}},
                                                       {1, 0, 1},
                                                       1},
                                           SeveralCase{"near_no_surface",
                                                       {planePatch(0, 10, 0, 10, 0)},
                                                       {{5, 5, 0}, {5, 5, 1}, {50, 50, 0}},
                                                       {0, -1, -1},
                                                       0},
                                           SeveralCase{"face_with_hole_by_dense_search",
                                                       {planePatch(0, 10, 0, 10, 0), planeWithHole(10, 20, 0, 10, 0)},
                                                       {{5, 5, 0}, {12, 2, 0}, {18, 7, 0.02}, {4, 4, 0}},
                                                       {0, 1, 1, 0},
                                                       1},
                                           SeveralCase{"plane_and_cylinder",
                                                       {planePatch(-20, -10, 0, 10, 0), cylinder10()},
                                                       {onCylinder(0.3, 2),
                                                        onCylinder(0.8, 5),
                                                        onCylinder(1.2, 8, 0.04),
                                                        {-15, 5, 0},
                                                        {-12, 2, 0.03},
                                                        onCylinder(0.5, 3)},
                                                       {1, 1, 1, 0, 0, 1},
                                                       1}),
                         [](const ::testing::TestParamInfo<SeveralCase>& i) { return std::string(i.param.name); });

// Counting projector: forwards, and counts the calls; the host stop reads whether a projection runs.
struct ProjectorLog {
  int calls = 0;
  bool inside = false;
  int outsidePolls = 0;
  int stopAtPoll = 1 << 30;  // the poll between points (1 = before the first) that asks to stop
  bool failDense = false;    // a dense-mode projection answers -1
};

ProjectorLog& projectorLog() {
  static ProjectorLog log;
  return log;
}

int countingProjector(const SurfaceRecord* r, const SurfaceProjection* s, const double* t, SurfaceProjection* out,
                      ProjectionMode mode) {
  ProjectorLog& log = projectorLog();
  ++log.calls;
  if (log.failDense && mode == ProjectionMode::kDenseSearch) return -1;
  log.inside = true;
  const int rc = nurbsSurfaceProjectPoint(r, s, t, out, mode);
  log.inside = false;
  return rc;
}

int stopBetweenPoints() {
  ProjectorLog& log = projectorLog();
  if (log.inside) return 0;
  return ++log.outsidePolls >= log.stopAtPoll ? 1 : 0;
}

class ProjectionRun : public ::testing::Test {
 protected:
  void SetUp() override { projectorLog() = ProjectorLog{}; }
  void TearDown() override { setAbortCheck(nullptr); }
};

TEST_F(ProjectionRun, PointOnThePreviousSurfaceTriesNoOther) {
  const SurfaceRecordList list = listOf({planePatch(0, 10, 0, 10, 0), planePatch(10, 20, 0, 10, 0)});
  CurvePtr curve = makeCurve({{15, 5, 0}, {16, 5, 0}, {17, 6, 0}, {11, 1, 0}, {19, 9, 0}});
  EXPECT_EQ(curve_on_surface::projectPointsOnSurfaces(curve.get(), list, countingProjector), 1);
  // The first point tries both patches, every later one only the previous point's.
  EXPECT_EQ(projectorLog().calls, 2 + 4);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(curve->surfaceIndices[i], 1);
}

// A stop between points ends with -2: the points before keep their results, the later ones what
// creation gave them, although the point before ran the dense search.
TEST_F(ProjectionRun, HostStopInMidCurve) {
  const SurfaceRecordList list = listOf({planePatch(0, 10, 0, 10, 0)});
  CurvePtr curve = makeCurve({{5, 5, 0}, {6, 5, 0}, {6, 5, 3}, {7, 5, 0}, {8, 5, 0}});
  projectorLog().stopAtPoll = 4;
  setAbortCheck(stopBetweenPoints);
  EXPECT_EQ(curve_on_surface::projectPointsOnSurfaces(curve.get(), list, countingProjector), -2);
  const int want[5] = {0, 0, -1, -1, -1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(curve->surfaceIndices[i], want[i]) << i;
  EXPECT_NEAR(curve->normal(1)[2], 1.0, 1e-12);
  EXPECT_EQ(vec3Length(curve->normal(3)), 0.0);
}

// A negative result inside the dense search ends the projection with it.
TEST_F(ProjectionRun, NegativeResultInTheDenseSearch) {
  const SurfaceRecordList list = listOf({planePatch(0, 10, 0, 10, 0)});
  CurvePtr curve = makeCurve({{5, 5, 0}, {5, 5, 2}, {6, 5, 0}});
  projectorLog().failDense = true;
  EXPECT_EQ(curve_on_surface::projectPointsOnSurfaces(curve.get(), list, countingProjector), -1);
  EXPECT_EQ(curve->surfaceIndices[0], 0);
  EXPECT_EQ(curve->surfaceIndices[1], -1);
  EXPECT_EQ(curve->surfaceIndices[2], -1);
}

// ---- points in parallel ----

// The serial loop's projector: any projector but the default keeps the points in one thread.
int forwardingProjector(const SurfaceRecord* r, const SurfaceProjection* s, const double* t, SurfaceProjection* out,
                        ProjectionMode mode) {
  return nurbsSurfaceProjectPoint(r, s, t, out, mode);
}

Surface untrimmed(Surface s) {
  s.record.loops.clear();
  return s;
}

// Points on, near and far from a plane patch and a quarter cylinder, in an order that jumps between them.
std::vector<Point> mixedPoints() {
  std::vector<Point> pts;
  for (int k = 0; k < 24; ++k) {
    const double t = k / 23.0;
    if (k % 3 == 0) pts.push_back({-20 + 10 * t, 1 + 8 * t, 0.03 * (k % 2)});
    if (k % 3 == 1) pts.push_back(onCylinder(0.1 + 1.4 * t, 1 + 8 * t, 0.05 * t));
    if (k % 3 == 2) pts.push_back({40.0 + k, -30, 7});
  }
  return pts;
}

void expectSameBits(CurveOnSurface& a, CurveOnSurface& b, int upTo) {
  for (int i = 0; i < upTo; ++i) {
    EXPECT_EQ(a.surfaceIndices[i], b.surfaceIndices[i]) << "point " << i;
    EXPECT_EQ(a.flatFlags[i], b.flatFlags[i]) << "point " << i;
    for (auto v : {&CurveOnSurface::firstTangent, &CurveOnSurface::secondTangent, &CurveOnSurface::normal})
      EXPECT_EQ(std::memcmp((a.*v)(i), (b.*v)(i), 3 * sizeof(double)), 0) << "point " << i;
  }
}

class ParallelPoints : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { threadsBefore_ = omp_get_max_threads(); }
  void TearDown() override {
    omp_set_num_threads(threadsBefore_);
    setAbortCheck(nullptr);
  }
  // Without a single trim loop on any record (no loops, or a face with a hole), each point's search
  // does not depend on the one before.
  SurfaceRecordList surfaces() const {
    if (GetParam()) return listOf({planeWithHole(-20, -10, 0, 10, 0), untrimmed(cylinder10())});
    return listOf({untrimmed(planePatch(-20, -10, 0, 10, 0)), untrimmed(cylinder10())});
  }

 private:
  int threadsBefore_ = 1;
};

TEST_P(ParallelPoints, SameBitsAsTheSerialLoop) {
  const SurfaceRecordList list = surfaces();
  CurvePtr serial = makeCurve(mixedPoints());
  omp_set_num_threads(1);
  const int want = curve_on_surface::projectPointsOnSurfaces(serial.get(), list, forwardingProjector);
  omp_set_num_threads(8);
  CurvePtr parallel = makeCurve(mixedPoints());
  EXPECT_EQ(curve_on_surface::projectPointsOnSurfaces(parallel.get(), list), want);
  // The last point lies far from both surfaces, and every third one on each.
  EXPECT_EQ(want, 0);
  for (int i = 0; i < serial->count; ++i) EXPECT_EQ(serial->surfaceIndices[i], i % 3 == 2 ? -1 : i % 3) << i;
  expectSameBits(*serial, *parallel, serial->count);
}

std::atomic<int>& pollsLeft() {
  static std::atomic<int> left{0};
  return left;
}

int stopAfterPolls() { return pollsLeft().fetch_sub(1) <= 0 ? 1 : 0; }

// A stop while the points run in parallel: the points before the first one it ends keep the serial
// loop's results, every later one what creation gave it.
TEST_P(ParallelPoints, HostStopKeepsTheSerialPrefix) {
  const SurfaceRecordList list = surfaces();
  CurvePtr serial = makeCurve(mixedPoints());
  ASSERT_EQ(curve_on_surface::projectPointsOnSurfaces(serial.get(), list, forwardingProjector), 0);
  omp_set_num_threads(8);
  // The polls of a whole run, from the iterations as well; the stop comes after half of them.
  constexpr int kNever = 1 << 30;
  pollsLeft() = kNever;
  setAbortCheck(stopAfterPolls);
  CurvePtr whole = makeCurve(mixedPoints());
  ASSERT_EQ(curve_on_surface::projectPointsOnSurfaces(whole.get(), list), 0);
  const int polls = kNever - pollsLeft().load();
  ASSERT_GT(polls, 2 * whole->count);
  CurvePtr parallel = makeCurve(mixedPoints());
  pollsLeft() = polls / 2;
  // Between points the stop is a stop; inside a projection that projection fails.
  const int r = curve_on_surface::projectPointsOnSurfaces(parallel.get(), list);
  EXPECT_TRUE(r == kCurveOnSurfaceStopped || r == kProjectionFailed) << r;
  int stored = 0;
  while (stored < parallel->count && (stored % 3 == 2 || parallel->surfaceIndices[stored] >= 0)) ++stored;
  ASSERT_LT(stored, parallel->count);
  expectSameBits(*serial, *parallel, stored);
  for (int i = stored; i < parallel->count; ++i) {
    EXPECT_EQ(parallel->surfaceIndices[i], -1) << i;
    EXPECT_EQ(vec3Length(parallel->normal(i)), 0.0) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Loops, ParallelPoints, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "hole" : "untrimmed"; });

// ---- the file and the frames ----

std::string knotBlock(char dir) {
  return std::string("  oKnots[") + dir +
         "]( nco[4] )\n  {\n    vmultiplicity(1)\n    vknot(0.000000)\n    vknot(0.000000)\n"
         "    vknot(1.000000)\n    vknot(1.000000)\n  }\n";
}

// The plane z = 5 over [0, 10] x [0, 10], trimmed by its parameter square.
std::string planeFile() {
  std::ostringstream o;
  o << "Karvelo Data Exchange File\ntQD-Version: 1.0\nGeometry\nTQD Writing Library\n\n\n"
    << "oBsplSrf\n(\n  type[with knots]\n  order[2/2]\n  rational[false]\n  trimmed[true]\n  offset[0]\n"
    << "  nco[2]\n)\n{\n"
    << knotBlock('U') << knotBlock('V');
  for (int i = 0; i < 2; ++i) {
    o << "  oPset[" << i << "]( nco[2] )\n  {\n";
    for (int j = 0; j < 2; ++j) o << "    oP( x[" << 10 * i << ".0] y[" << 10 * j << ".0] z[5.0] )\n";
    o << "  }\n";
  }
  o << "  oTrim[0]\n  (\n    type[surface]\n    nco[1]\n  )\n  {\n    oContour[0]( nco[5] )\n    {\n"
    << "      oL( x[0/1] y[0/0] )\n      oL( x[1/1] y[0/1] )\n      oL( x[1/0] y[1/1] )\n"
    << "      oL( x[0/0] y[1/0] )\n    }\n  }\n}\n";
  return o.str();
}

class ProjectFile : public ::testing::Test {
 protected:
  void TearDown() override { resetWorkFrames(); }
};

// The calculation frame turns world z into its y axis and doubles lengths, so only directions made
// unit again come out right.
TEST_F(ProjectFile, MapsPointsAndDirectionsThroughTheCalculationFrame) {
  const double origin[3] = {1, 2, 3}, x[3] = {1, 0, 0}, y[3] = {0, 0, 1}, z[3] = {0, -1, 0};
  setToolFrame(origin, x, y, z);
  ASSERT_EQ(updateFrameMatrices(), 1);
  scaleCalcUnits(2.0);
  testing::ScratchDir dir;
  const std::string path = dir.write("plane.tqd", planeFile());
  std::vector<Point> calc;
  for (const Point& w : std::vector<Point>{{2, 3, 5}, {4, 3, 5}, {6, 8, 5.02}, {30, 30, 5}}) {
    Point p = w;
    worldToCalc(p.data());
    calc.push_back(p);
  }
  CurvePtr curve = makeCurve(calc);
  EXPECT_EQ(curveOnSurfaceProjectFile(curve.get(), path.c_str()), 0);
  // World x, y and z in the calculation frame: (d.x', d.y', d.z').
  const double su[3] = {1, 0, 0}, sv[3] = {0, 0, -1}, n[3] = {0, 1, 0};
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(curve->point(i)[k], calc[static_cast<std::size_t>(i)][k], 1e-12);
    if (i == 3) {
      EXPECT_EQ(curve->surfaceIndices[i], -1);
      EXPECT_EQ(vec3Length(curve->normal(i)), 0.0);
      continue;
    }
    EXPECT_EQ(curve->surfaceIndices[i], 0);
    EXPECT_EQ(curve->flatFlags[i], 1);
    expectNear(curve->firstTangent(i), su, "first tangent", i);
    expectNear(curve->secondTangent(i), sv, "second tangent", i);
    expectNear(curve->normal(i), n, "normal", i);
  }
}

// The records are validated where the file is read: a zero weight refuses the file before any
// point is projected.
TEST_F(ProjectFile, InvalidSurfaceLeavesTheCurveAlone) {
  std::string text = planeFile();
  text.replace(text.find("rational[false]"), 15, "rational[true]");
  for (std::size_t at = text.find("z[5.0] )"); at != std::string::npos; at = text.find("z[5.0] )", at))
    text.replace(at, 8, "z[5.0] h[0.0] )");
  testing::ScratchDir dir;
  const std::string path = dir.write("plane.tqd", text);
  CurvePtr curve = makeCurve({{2, 3, 5}, {4, 3, 5}});
  EXPECT_EQ(curveOnSurfaceProjectFile(curve.get(), path.c_str()), -1);
  EXPECT_EQ(curve->point(0)[0], 2.0);
  EXPECT_EQ(curve->surfaceIndices[0], -1);
}

TEST_F(ProjectFile, UnreadableFileLeavesTheCurveAlone) {
  const double origin[3] = {1, 2, 3}, x[3] = {0, 1, 0}, y[3] = {-1, 0, 0}, z[3] = {0, 0, 1};
  setToolFrame(origin, x, y, z);
  ASSERT_EQ(updateFrameMatrices(), 1);
  CurvePtr curve = makeCurve({{1, 2, 3}, {4, 5, 6}});
  testing::ScratchDir dir;
  const std::string missing = (dir.path / "none.tqd").string();
  EXPECT_EQ(curveOnSurfaceProjectFile(curve.get(), missing.c_str()), -1);
  EXPECT_EQ(curveOnSurfaceProjectFile(curve.get(), nullptr), -1);
  EXPECT_EQ(curveOnSurfaceProjectFile(nullptr, missing.c_str()), -1);
  EXPECT_EQ(curve->point(1)[0], 4.0);
  EXPECT_EQ(curve->point(1)[2], 6.0);
  EXPECT_EQ(curve->surfaceIndices[0], -1);
}

// The plane file's net bent into a saddle, so that every point's frame is its own; without its trim
// every point's answer is its own too, and several curves share one loop.
std::string saddleFile(bool trimmed) {
  std::string text = planeFile();
  std::size_t at = 0;
  for (const char* z : {"z[5.0]", "z[7.0]", "z[6.0]", "z[4.0]"}) {
    at = text.find("z[5.0]", at);
    text.replace(at, 6, z);
    at += 6;
  }
  if (trimmed) return text;
  text.replace(text.find("trimmed[true]"), 13, "trimmed[false]");
  const std::size_t trim = text.find("  oTrim[0]");
  text.erase(trim, text.rfind('}') - trim);
  return text;
}

// What one curve carries after its projection, bit for bit.
std::vector<double> carried(CurveOnSurface& c) {
  std::vector<double> v;
  for (int i = 0; i < c.count; ++i) {
    for (const double* p : {c.point(i), c.firstTangent(i), c.secondTangent(i), c.normal(i)})
      v.insert(v.end(), p, p + 3);
    v.push_back(c.surfaceIndices[static_cast<std::size_t>(i)]);
    v.push_back(c.flatFlags[static_cast<std::size_t>(i)]);
  }
  return v;
}

// Curves projected together, on one thread or six, carry what each carries projected alone, with the
// trim (one curve after the other) and without (one loop for the points of all).
TEST_F(ProjectFile, CurvesTogetherCarryWhatEachCarriesAlone) {
  const double origin[3] = {1, 2, 3}, x[3] = {0, 1, 0}, y[3] = {-1, 0, 0}, z[3] = {0, 0, 1};
  setToolFrame(origin, x, y, z);
  ASSERT_EQ(updateFrameMatrices(), 1);
  // Just off the saddle in the world, handed over in the calculation frame.
  std::vector<std::vector<Point>> sets = {
      {{2, 3, 0.01}, {4, 3, -0.02}, {6, 8, 0}}, {{8, 1, 0.01}}, {{1, 1, 0}, {9, 9, 0.02}, {5, 5, -0.01}, {3, 7, 0}}};
  for (auto& set : sets)
    for (Point& p : set) {
      const double u = p[0] / 10, v = p[1] / 10;
      p[2] += 5 * (1 - u) * (1 - v) + 7 * (1 - u) * v + 6 * u * (1 - v) + 4 * u * v;
      worldToCalc(p.data());
    }
  const int saved = omp_get_max_threads();
  for (const bool trimmed : {true, false}) {
    testing::ScratchDir dir;
    const std::string path = dir.write("saddle.tqd", saddleFile(trimmed));
    omp_set_num_threads(1);
    std::vector<std::vector<double>> alone;
    int last = 0;
    int found = 0;
    for (const auto& set : sets) {
      CurvePtr c = makeCurve(set);
      last = curveOnSurfaceProjectFile(c.get(), path.c_str());
      ASSERT_GE(last, 0) << trimmed;
      for (int i = 0; i < c->count; ++i) found += c->surfaceIndices[static_cast<std::size_t>(i)] == 0;
      alone.push_back(carried(*c));
    }
    EXPECT_EQ(found, 8) << "every point lies over the saddle " << trimmed;
    for (const int threads : {1, 6}) {
      omp_set_num_threads(threads);
      std::vector<CurvePtr> curves;
      std::vector<CurveOnSurface*> all;
      for (const auto& set : sets) {
        curves.push_back(makeCurve(set));
        all.push_back(curves.back().get());
      }
      EXPECT_EQ(curveOnSurfaceProjectFileAll(all.data(), static_cast<int>(all.size()), path.c_str()), last);
      for (std::size_t k = 0; k < sets.size(); ++k)
        EXPECT_EQ(carried(*curves[k]), alone[k]) << "trimmed " << trimmed << ", " << threads << " threads, curve " << k;
    }
  }
  omp_set_num_threads(saved);
}

}  // namespace
}  // namespace kx
