// The sample blade job: the generator's files read through the module's own readers, evaluators and converter,
// checked against closed forms of the shapes, and the committed keyword jobs against the generator's table.
#include "examples/generator/sector_job.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "collision/facet_loader.h"
#include "collision/stl_reader.h"
#include "cycle/keyword_file.h"
#include "facetconv/facet_converter.h"
#include "geom/profile_file.h"
#include "model/surface_record_reader.h"
#include "nurbs/curve_linearizer.h"
#include "nurbs/rat_bspline.h"
#include "nurbs/surface_classify.h"
#include "nurbs/surface_eval.h"
#include "tests/facetconv/facet_test_support.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
namespace job = sector_job;
using testing::LoadedModel;
using testing::Triangle;
using testing::Vec3;

constexpr double kDegree = std::numbers::pi / 180.0;
// Float coordinates of values up to a few hundred: rounding of the STL files.
constexpr double kFloatRounding = 5e-5;

fs::path makeTempFolder() {
  char tmpl[] = "/tmp/kxsectorXXXXXX";
  return fs::path(mkdtemp(tmpl));
}

std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The keyword file as key -> value (the last entry of a key wins, as for the run).
std::map<std::string, std::string> readJob(const fs::path& file) {
  int ok = 0;
  VariableList list = keywordFileRead(nullptr, file.string().c_str(), 0, &ok);
  EXPECT_EQ(ok, 1) << file;
  std::map<std::string, std::string> out;
  for (JobVariable* v = list; v; v = v->next) out[v->name ? v->name : ""] = v->value ? v->value : "";
  variableListFree(list);
  return out;
}

double number(const std::map<std::string, std::string>& jobEntries, const std::string& key) {
  auto it = jobEntries.find(key);
  EXPECT_NE(it, jobEntries.end()) << key;
  return it == jobEntries.end() ? std::nan("") : std::stod(it->second);
}

std::vector<SurfaceRecord> readSurfaces(const fs::path& file) {
  SurfaceRecordList list;
  EXPECT_EQ(surfaceRecordListReadFile(file.string().c_str(), &list), 1) << file;
  return list.records;
}

Vec3 eval(const SurfaceRecord& s, double u, double v) {
  Vec3 p{};
  EXPECT_EQ(nurbsSurfaceEval(s.net, u, v, p.data()), 1);
  return p;
}

Vec3 unitNormal(const SurfaceRecord& s, double u, double v) {
  Vec3 du{}, dv{};
  EXPECT_EQ(nurbsSurfaceDu(s.net, u, v, du.data()), 0);
  EXPECT_EQ(nurbsSurfaceDv(s.net, u, v, dv.data()), 0);
  const Vec3 n = testing::cross(du, dv);
  const double len = testing::norm(n);
  return {n[0] / len, n[1] / len, n[2] / len};
}

// Each sheet ends where the next begins (the boundary rows of the clamped nets: the evaluator keeps off the
// domain's edges), with the same normal there within the tolerance: the section is closed and smooth.
void expectClosedSmoothSection(const std::vector<SurfaceRecord>& blade, double normalTol) {
  for (std::size_t k = 0; k < blade.size(); ++k) {
    const SurfaceRecord& a = blade[k];
    const SurfaceRecord& b = blade[(k + 1) % blade.size()];
    ASSERT_EQ(a.net.countV, b.net.countV);
    for (int j = 0; j < a.net.countV; ++j) {
      const double* pa = a.net.point(a.net.countU - 1, j);
      const double* pb = b.net.point(0, j);
      EXPECT_LT(std::hypot(pa[0] - pb[0], pa[1] - pb[1], pa[2] - pb[2]), 1e-9) << k << " " << j;
    }
    for (int j = 0; j <= 8; ++j) {
      const double v = j / 8.0;
      EXPECT_GT(testing::dot(unitNormal(a, 1.0, v), unitNormal(b, 0.0, v)), 1.0 - normalTol) << k << " " << j;
    }
  }
}

// Root and tip of the blade: the x of its net's first and last rows (the sheets are swept along x).
double bladeRootX(const std::vector<SurfaceRecord>& blade) { return blade[0].net.point(0, 0)[0]; }
double bladeTipX(const std::vector<SurfaceRecord>& blade) { return blade[0].net.point(0, blade[0].net.countV - 1)[0]; }

Vec3 turnedAboutZ(const Vec3& p, double angleDeg) {
  const double c = std::cos(angleDeg * kDegree), s = std::sin(angleDeg * kDegree);
  return {c * p[0] - s * p[1], s * p[0] + c * p[1], p[2]};
}

// The blade's section (z, y) at the root, densely sampled through the module's evaluator: the blade is the
// section swept along x, so a point lies on it when its (z, y) lies on this polygon and its x in the blade's span.
struct Section {
  std::vector<std::array<double, 2>> points;  // closed
  double perimeter = 0.0;

  explicit Section(const std::vector<SurfaceRecord>& sheets) {
    constexpr int kSamples = 4000;
    for (const SurfaceRecord& s : sheets)
      for (int k = 0; k < kSamples; ++k) {
        const Vec3 p = eval(s, double(k) / kSamples, 0.0);
        points.push_back({p[2], p[1]});
      }
    for (std::size_t k = 0; k < points.size(); ++k) perimeter += segmentLength(k);
  }
  double segmentLength(std::size_t k) const {
    const auto& a = points[k];
    const auto& b = points[(k + 1) % points.size()];
    return std::hypot(b[0] - a[0], b[1] - a[1]);
  }
  double segmentDistance(std::size_t k, double z, double y) const {
    const auto& a = points[k % points.size()];
    const auto& b = points[(k + 1) % points.size()];
    const double dz = b[0] - a[0], dy = b[1] - a[1], len2 = dz * dz + dy * dy;
    const double t = len2 > 0 ? std::clamp(((z - a[0]) * dz + (y - a[1]) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(z - a[0] - t * dz, y - a[1] - t * dy);
  }
  // The nearest of every kStride-th sample, then the segments around it. For a point near the section that is its
  // distance; otherwise it can only come out too large, never too small.
  double distance(double z, double y) const {
    constexpr std::size_t kStride = 20;
    std::size_t best = 0;
    double bestDistance = 1e300;
    for (std::size_t k = 0; k < points.size(); k += kStride) {
      const double d = std::hypot(points[k][0] - z, points[k][1] - y);
      if (d < bestDistance) {
        bestDistance = d;
        best = k;
      }
    }
    double out = 1e300;
    for (std::size_t k = best + points.size() - 2 * kStride; k <= best + points.size() + 2 * kStride; ++k)
      out = std::min(out, segmentDistance(k, z, y));
    return out;
  }
};

class SectorJob : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new fs::path(makeTempFolder());
    ASSERT_EQ(job::writeSectorJob(folder_->string()), 0);
    ASSERT_EQ(job::writeSectorJob(folder_->string(), job::kConeJob, 0.0, job::kConeFolder), 0);
    ASSERT_EQ(job::writeSectorJob(folder_->string(), job::kTwistedConeJob, 0.0, job::kTwistedConeFolder), 0);
    ASSERT_EQ(job::writeSectorJob(folder_->string(), job::kCurvedJob, 0.0, job::kCurvedFolder), 0);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*folder_);
    delete folder_;
  }
  static fs::path file(const char* name) { return *folder_ / job::kFolder / name; }
  static std::map<std::string, std::string> sampleJob() {
    return readJob(fs::path(KX_SOURCE_DIR) / "examples" / "fillet_job.CFG");
  }
  static fs::path* folder_;
};
fs::path* SectorJob::folder_ = nullptr;

TEST_F(SectorJob, HubIsOneRationalCylinderPatchAboutZ) {
  const std::vector<SurfaceRecord> hub = readSurfaces(file(job::kHubFile));
  ASSERT_EQ(hub.size(), 1u);
  const SurfaceRecordNet& n = hub[0].net;
  EXPECT_EQ(n.orderU, 3);
  EXPECT_EQ(n.orderV, 2);
  EXPECT_TRUE(n.isRational());
  EXPECT_EQ(n.countU, 3);
  EXPECT_EQ(n.countV, 2);
  for (int i = 0; i <= 40; ++i)
    for (int j = 0; j <= 10; ++j) {
      const Vec3 p = eval(hub[0], i / 40.0, j / 10.0);
      EXPECT_NEAR(std::hypot(p[0], p[1]), 100.0, 1e-9) << i << " " << j;
    }
  // The evaluator keeps off the domain's edges: the span comes from the corners of the clamped net.
  const double* first = n.point(0, 0);
  const double* last = n.point(n.countU - 1, n.countV - 1);
  EXPECT_NEAR(first[2], -60.0, 1e-9);
  EXPECT_NEAR(last[2], 60.0, 1e-9);
  EXPECT_NEAR(std::atan2(first[1], first[0]), -40.0 * kDegree, 1e-9);
  EXPECT_NEAR(std::atan2(last[1], last[0]), 40.0 * kDegree, 1e-9);
  // Outward normal: the blade stands on the hub's outer side.
  const Vec3 normal = unitNormal(hub[0], 0.5, 0.5);
  EXPECT_NEAR(normal[0], 1.0, 1e-9);

  // The classification the fillet computation applies to its hub.
  curveLinearizerSetTolerance(0, 0.01);
  ratBSplSetTolerance(0, 0.001);
  ratBSplSetTolerance(3, 0.001);
  ratBSplSetTolerance(2, 100000.0);
  ratBSplSetTolerance(1, 0.0);
  RatBSplSurfPtr surf(ratBSplSurfCreate(n.orderU, n.orderV, n.countU + n.orderU, n.countV + n.orderV, n.knotsU.data(),
                                        n.knotsV.data(), n.points.data(), n.weights.data(), 0, 0, 0));
  ASSERT_TRUE(surf);
  double axisPoint[3], axisDir[3], radius[3], point[3], planeNormal[3], edge[3];
  RatBSplCurve* raw = nullptr;
  ASSERT_EQ(ratBSplSurfIsRevolution(surf.get(), axisPoint, 0.001, 0, 0, axisDir, radius, &raw), 1);
  RatBSplCurvePtr curve(raw);
  EXPECT_NEAR(std::fabs(axisDir[2]), 1.0, 1e-9);
  EXPECT_NEAR(std::hypot(axisPoint[0], axisPoint[1]), 0.0, 1e-9);
  ASSERT_TRUE(curve);
  // The generating line: every point of it at radius 100, parallel to the axis.
  for (int k = 0; k <= 10; ++k) {
    double p[3];
    ratBSplCurvePoint(curve.get(), k / 10.0, p);
    EXPECT_NEAR(std::hypot(p[0] - axisPoint[0], p[1] - axisPoint[1]), 100.0, 1e-9) << k;
  }
  EXPECT_EQ(ratBSplSurfIsPlanar(surf.get(), point, planeNormal, edge), 0);
}

// The hubs of revolution, read through the module's reader and evaluator: on r = R0 + a z + b z^2 (exactly for the
// cone, within the fit tolerance for the curved meridian), facing outward, over the cylinder's span; the blade
// enters the hub along its whole section and leaves it by more than the tool; the STL corners lie on hub or blade.
TEST_F(SectorJob, HubsOfRevolutionFollowTheirMeridian) {
  struct Case {
    const char* sub;
    double a, b, tolerance;
  };
  for (const Case& c : {Case{job::kConeFolder, 0.25, 0.0, 1e-9}, Case{job::kCurvedFolder, 0.25, 0.004, 1e-5}}) {
    SCOPED_TRACE(c.sub);
    const auto radiusAt = [&](double z) { return 100.0 + c.a * z + c.b * z * z; };
    const std::vector<SurfaceRecord> hub = readSurfaces(*folder_ / c.sub / job::kHubFile);
    ASSERT_EQ(hub.size(), 1u);
    EXPECT_EQ(hub[0].net.isRational(), c.b == 0.0);
    double worst = 0.0, zMin = 1e300, zMax = -1e300, angleMax = 0.0;
    for (int i = 0; i <= 400; ++i)
      for (int j = 0; j <= 30; ++j) {
        const Vec3 p = eval(hub[0], i / 400.0, j / 30.0);
        worst = std::max(worst, std::fabs(std::hypot(p[0], p[1]) - radiusAt(p[2])));
        zMin = std::min(zMin, p[2]);
        zMax = std::max(zMax, p[2]);
        angleMax = std::max(angleMax, std::fabs(std::atan2(p[1], p[0])));
      }
    EXPECT_LT(worst, c.tolerance);
    // The evaluator keeps a hair off the domain's edges.
    EXPECT_NEAR(zMin, -60.0, 1e-5);
    EXPECT_NEAR(zMax, 60.0, 1e-5);
    EXPECT_NEAR(angleMax, 40.0 * kDegree, 1e-7);
    // Outward: the normal points away from the axis (the meridian's slope tilts it, never past 45 degrees here).
    for (double u : {0.1, 0.5, 0.9})
      for (double v : {0.0, 0.5, 1.0}) {
        const Vec3 n = unitNormal(hub[0], u, v), p = eval(hub[0], u, v);
        EXPECT_GT((n[0] * p[0] + n[1] * p[1]) / std::hypot(p[0], p[1]), std::sqrt(0.5)) << u << " " << v;
      }

    const std::vector<SurfaceRecord> blade = readSurfaces(*folder_ / c.sub / job::kBladeFile);
    ASSERT_EQ(blade.size(), 4u);
    for (const SurfaceRecord& s : blade)
      for (int i = 0; i <= 32; ++i) {
        const Vec3 root = eval(s, i / 32.0, 0.0), tip = eval(s, i / 32.0, 1.0);
        EXPECT_LT(std::hypot(root[0], root[1]), radiusAt(root[2]) - 1.0) << i;
        EXPECT_GT(std::hypot(tip[0], tip[1]), radiusAt(tip[2]) + job::kJob.toolRadius + 1.0) << i;
      }
    const Section section(blade);
    const double rootX = bladeRootX(blade), tipX = bladeTipX(blade);
    TriangleMeshPtr mesh(stlReadFile((*folder_ / c.sub / job::kPartStlFile).string().c_str()));
    ASSERT_TRUE(mesh);
    double worstVertex = 0.0;
    for (std::int32_t i = 0; i < mesh->count; ++i) {
      const auto& m = mesh->items[static_cast<std::size_t>(i)];
      for (std::size_t k = 0; k < 9; k += 3) {
        const Vec3 p{m[k], m[k + 1], m[k + 2]};
        const double onHub = std::fabs(std::hypot(p[0], p[1]) - radiusAt(p[2]));
        const double outside = std::max({rootX - p[0], p[0] - tipX, 0.0});
        const double onBlade = onHub < kFloatRounding ? onHub : std::hypot(outside, section.distance(p[2], p[1]));
        worstVertex = std::max(worstVertex, std::min(onHub, onBlade));
      }
    }
    EXPECT_LT(worstVertex, kFloatRounding + c.tolerance);
  }
}

TEST_F(SectorJob, BladeSheetsCloseTheSectionAndStandOnTheHub) {
  const std::vector<SurfaceRecord> blade = readSurfaces(file(job::kBladeFile));
  ASSERT_EQ(blade.size(), 4u);
  for (const SurfaceRecord& s : blade) {
    EXPECT_EQ(s.net.orderU, 4);
    EXPECT_EQ(s.net.orderV, 4);
  }
  expectClosedSmoothSection(blade, 1e-9);
  const double r = number(sampleJob(), "*FRRADIUS");
  const std::vector<SurfaceRecord> hub = readSurfaces(file(job::kHubFile));
  ASSERT_EQ(hub.size(), 1u);
  const double hubZMin = hub[0].net.point(0, 0)[2], hubZMax = hub[0].net.point(0, hub[0].net.countV - 1)[2];
  double zMin = 1e300, zMax = -1e300, yMax = 0.0;
  for (const SurfaceRecord& s : blade)
    for (int i = 0; i <= 16; ++i) {
      const double u = i / 16.0;
      const Vec3 root = eval(s, u, 0.0), tip = eval(s, u, 1.0);
      EXPECT_LT(std::hypot(root[0], root[1]), 98.0);
      EXPECT_GT(std::hypot(tip[0], tip[1]), 100.0 + r + 1.0);
      // Where the blade meets the hub (x about 100) it stands well inside the hub's +-40 degrees.
      for (int j = 0; j <= 20; ++j) {
        const Vec3 p = eval(s, u, j / 20.0);
        if (std::fabs(std::hypot(p[0], p[1]) - 100.0) < 5.0) {
          EXPECT_LT(std::fabs(std::atan2(p[1], p[0])), 50 * kDegree);
        }
      }
      // Outward normals: away from the section's middle.
      const Vec3 n = unitNormal(s, u, 0.5), p = eval(s, u, 0.5);
      EXPECT_GT(n[1] * p[1] + n[2] * p[2], 0.0);
      zMin = std::min(zMin, root[2]);
      zMax = std::max(zMax, root[2]);
      yMax = std::max(yMax, std::fabs(root[1]));
    }
  // Chord 80 and thickness 10: the caps reach +-40 half way, the sides +-5 half way (both sampled).
  EXPECT_NEAR(zMin, -40.0, 1e-9);
  EXPECT_NEAR(zMax, 40.0, 1e-9);
  EXPECT_NEAR(yMax, 5.0, 1e-9);
  // The levels start and end in the hub's gaps before and behind the blade.
  EXPECT_GT(zMin - hubZMin, r + 1.0);
  EXPECT_GT(hubZMax - zMax, r + 1.0);
}

TEST_F(SectorJob, NeighboursAreTheBladeTurnedAboutZ) {
  const std::vector<SurfaceRecord> blade = readSurfaces(file(job::kBladeFile));
  const std::vector<SurfaceRecord> neighbours = readSurfaces(file(job::kNeighboursFile));
  ASSERT_EQ(blade.size(), 4u);
  ASSERT_EQ(neighbours.size(), 8u);
  for (std::size_t k = 0; k < 8; ++k) {
    const double angle = k < 4 ? 25.0 : -25.0;
    for (double u : {0.0, 0.3, 1.0})
      for (double v : {0.0, 0.6, 1.0}) {
        const Vec3 expected = turnedAboutZ(eval(blade[k % 4], u, v), angle);
        EXPECT_LT(testing::norm(testing::sub(eval(neighbours[k], u, v), expected)), 1e-9) << k;
      }
  }
}

// The twisted blade through the module's reader and evaluator: a closed, smooth section with outward normals;
// round edges of the table's radii (the cap points at a row equidistant from the middle of the cap's ends); the
// thickness across the camber line, the chord's turn about X from root to tip, and the root under the hub.
TEST(SectorJobTwisted, BladeHasItsShape) {
  job::JobTable t = job::kJob;
  t.bladeShape = job::BladeShape::kTwisted;
  const fs::path folder = makeTempFolder();
  ASSERT_EQ(job::writeSectorJob(folder.string(), t), 0);
  const std::vector<SurfaceRecord> blade = readSurfaces(folder / job::kFolder / job::kBladeFile);
  fs::remove_all(folder);
  ASSERT_EQ(blade.size(), 4u);
  expectClosedSmoothSection(blade, 1e-6);
  // The row's section (z, y) in the plane x = const, and its centre.
  struct Row {
    double v, thickness;
  };
  double chordAngle[2] = {0.0, 0.0};
  for (const Row& row : {Row{0.0, t.rootThickness}, Row{1.0, t.tipThickness}}) {
    SCOPED_TRACE(row.v);
    std::vector<std::array<double, 2>> pts[4];
    double x = 0.0;
    for (std::size_t k = 0; k < 4; ++k)
      for (int i = 0; i <= 400; ++i) {
        const Vec3 p = eval(blade[k], i / 400.0, row.v);
        pts[k].push_back({p[2], p[1]});
        x = p[0];
      }
    // Outward normals: a step along the normal leaves the section, a step against it enters it (crossings of a ray
    // along +z with the sampled section).
    const auto inside = [&](double z, double y) {
      int crossings = 0;
      for (const auto& piece : pts)
        for (std::size_t m = 1; m < piece.size(); ++m) {
          const auto& a = piece[m - 1];
          const auto& b = piece[m];
          if ((a[1] > y) != (b[1] > y) && a[0] + (y - a[1]) / (b[1] - a[1]) * (b[0] - a[0]) > z) ++crossings;
        }
      return crossings % 2 == 1;
    };
    for (std::size_t k = 0; k < 4; ++k)
      for (int i = 1; i < 20; ++i) {
        const Vec3 p = eval(blade[k], i / 20.0, row.v), n = unitNormal(blade[k], i / 20.0, row.v);
        EXPECT_NEAR(n[0], 0.0, 0.3) << k << " " << i;
        EXPECT_FALSE(inside(p[2] + 0.1 * n[2], p[1] + 0.1 * n[1])) << k << " " << i;
        EXPECT_TRUE(inside(p[2] - 0.1 * n[2], p[1] - 0.1 * n[1])) << k << " " << i;
      }
    // Caps: 1 trailing (tail radius), 3 leading (nose radius).
    std::array<double, 2> centre[4];
    for (const std::size_t k : {std::size_t{1}, std::size_t{3}}) {
      const auto& c = pts[k];
      centre[k] = {0.5 * (c.front()[0] + c.back()[0]), 0.5 * (c.front()[1] + c.back()[1])};
      const double r = k == 1 ? t.tailRadius : t.noseRadius;
      for (const auto& p : c) EXPECT_NEAR(std::hypot(p[0] - centre[k][0], p[1] - centre[k][1]), r, 1e-6) << k;
    }
    // The chord from the nose circle's centre to the tail circle's, turned by the stagger.
    chordAngle[row.v > 0.5] = std::atan2(centre[1][1] - centre[3][1], centre[1][0] - centre[3][0]);
    // The thickest point: the largest ball inside the section, its centre on the middle's perpendicular to the chord.
    double thickest = 0.0;
    for (int i = 0; i <= 200; ++i) {
      const double f = 0.2 + 0.4 * i / 200.0;
      const double cz = centre[3][0] + f * (centre[1][0] - centre[3][0]),
                   cy = centre[3][1] + f * (centre[1][1] - centre[3][1]);
      // The section's width across the chord at this point: the sides' points nearest the chord's normal line.
      const double nz = -std::sin(chordAngle[row.v > 0.5]), ny = std::cos(chordAngle[row.v > 0.5]);
      double up = -1e9, down = 1e9;
      for (const std::size_t k : {std::size_t{0}, std::size_t{2}})
        for (std::size_t m = 1; m < pts[k].size(); ++m) {
          const auto& a = pts[k][m - 1];
          const auto& b = pts[k][m];
          const double sa = (a[0] - cz) * ny - (a[1] - cy) * nz, sb = (b[0] - cz) * ny - (b[1] - cy) * nz;
          if ((sa <= 0.0) != (sb <= 0.0)) {
            const double w = sa / (sa - sb);
            const double along = (a[0] + w * (b[0] - a[0]) - cz) * nz + (a[1] + w * (b[1] - a[1]) - cy) * ny;
            up = std::max(up, along), down = std::min(down, along);
          }
        }
      thickest = std::max(thickest, up - down);
    }
    EXPECT_NEAR(thickest, row.thickness, 0.1 * row.thickness);
    if (row.v == 0.0) {
      EXPECT_LT(x, t.hubRadius - 3.0);
    } else {
      EXPECT_GT(x, t.hubRadius + 20.0);
    }
  }
  EXPECT_NEAR(std::remainder(chordAngle[1] - chordAngle[0], 2 * std::numbers::pi), t.staggerTurnDeg * kDegree, 1e-3);
}

// The hubs and shrouds of the variants through the module's reader and evaluator. The planar hub is the plane
// x = hubRadius, its normal toward the blade. The ruled hub in each order a file may write it is one surface: the
// points of every order at the parameters the order maps them to are those of the first, and every line of the
// straight direction is straight. The shrouds lie on their plane or cylinder, and the reversed sheet is the same
// surface with the other normal. The oblique hub's sections are circles about centres on a leaning line.
TEST(SectorJobPlatforms, HubsAndShroudsAreTheirShapesInEveryOrder) {
  const fs::path folder = makeTempFolder();
  const auto write = [&](const job::JobTable& t, const char* name) {
    EXPECT_EQ(job::writeSectorJob(folder.string(), t), 0);
    return readSurfaces(folder / job::kFolder / name);
  };
  // Coarse STL files: only the exchange files are read here.
  job::JobTable t = job::kJob;
  t.chordError = 0.5;
  t.hubShape = job::HubShape::kPlane;
  const std::vector<SurfaceRecord> plane = write(t, job::kHubFile);
  ASSERT_EQ(plane.size(), 1u);
  for (double u : {0.1, 0.5, 0.9})
    for (double v : {0.1, 0.5, 0.9}) {
      EXPECT_NEAR(eval(plane[0], u, v)[0], t.hubRadius, 1e-9);
      EXPECT_NEAR(unitNormal(plane[0], u, v)[0], 1.0, 1e-9);
    }

  t.hubShape = job::HubShape::kRuled;
  std::vector<SurfaceRecord> first;
  for (int order = 0; order < 8; ++order) {
    SCOPED_TRACE(::testing::Message() << "order " << order);
    t.ruledOrder = order;
    const std::vector<SurfaceRecord> ruled = write(t, job::kHubFile);
    ASSERT_EQ(ruled.size(), 1u);
    if (order == 0) first = ruled;
    for (int i = 0; i <= 4; ++i)
      for (int j = 0; j <= 6; ++j) {
        // (a, b): along the rulings and along the boundaries, as order 0 writes them.
        const double a = i / 4.0, b = j / 6.0;
        double u = (order & 4) ? 1.0 - a : a, w = (order & 2) ? 1.0 - b : b;
        if (order & 1) std::swap(u, w);
        EXPECT_LT(testing::norm(testing::sub(eval(ruled[0], u, w), eval(first[0], a, b))), 1e-5) << i << " " << j;
      }
    // The straight direction: the middle of a ruling is the mean of its ends.
    for (int j = 0; j <= 6; ++j) {
      const auto at = [&](double a) {
        const double b = j / 6.0;
        return (order & 1) ? eval(ruled[0], b, a) : eval(ruled[0], a, b);
      };
      const Vec3 m = at(0.5), e0 = at(0.0), e1 = at(1.0);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(m[k], 0.5 * (e0[k] + e1[k]), 1e-5) << j;
    }
  }

  // The oblique hub: every section z = const a circle about the point of the line from (0, 0, hubZMin) to the far
  // arc's centre, its radius going linearly from one arc's to the other's, over the hub's angle about that point;
  // the same surface in every order.
  t.hubShape = job::HubShape::kOblique;
  for (int order = 0; order < 8; ++order) {
    SCOPED_TRACE(::testing::Message() << "oblique, order " << order);
    t.ruledOrder = order;
    const std::vector<SurfaceRecord> oblique = write(t, job::kHubFile);
    ASSERT_EQ(oblique.size(), 1u);
    for (int i = 0; i <= 8; ++i)
      for (int j = 0; j <= 4; ++j) {
        const Vec3 p = eval(oblique[0], i / 8.0, j / 4.0);
        const double f = (p[2] - t.hubZMin) / (t.hubZMax - t.hubZMin);
        const double dx = p[0] - f * t.obliqueCentreX, dy = p[1] - f * t.obliqueCentreY;
        EXPECT_NEAR(std::hypot(dx, dy), t.obliqueLowRadius + f * (t.obliqueHighRadius - t.obliqueLowRadius), 1e-9)
            << i << " " << j;
        EXPECT_LE(std::fabs(std::atan2(dy, dx)), t.hubHalfAngleDeg * kDegree + 1e-9) << i << " " << j;
        EXPECT_GT(f, -1e-9);
        EXPECT_LT(f, 1.0 + 1e-9);
      }
    // Its corners: both ends of both arcs (the evaluator keeps a hair inside the knot range).
    for (const double u : {0.0, 1.0})
      for (const double v : {0.0, 1.0}) {
        const Vec3 p = eval(oblique[0], u, v);
        const double f = (p[2] - t.hubZMin) / (t.hubZMax - t.hubZMin);
        EXPECT_TRUE(std::fabs(f) < 1e-6 || std::fabs(f - 1.0) < 1e-6) << u << " " << v;
        const double angle = std::atan2(p[1] - f * t.obliqueCentreY, p[0] - f * t.obliqueCentreX);
        EXPECT_NEAR(std::fabs(angle), t.hubHalfAngleDeg * kDegree, 1e-6) << u << " " << v;
      }
    // The rulings: the straight direction is v as written in order 0 (u after the exchange).
    for (int k = 0; k <= 6; ++k) {
      const auto at = [&](double a) {
        return (order & 1) ? eval(oblique[0], a, k / 6.0) : eval(oblique[0], k / 6.0, a);
      };
      const Vec3 m = at(0.5), e0 = at(0.0), e1 = at(1.0);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[c], 0.5 * (e0[c] + e1[c]), 1e-9) << k;
    }
  }

  // The twisted ruled hub and shroud: every point on the straight line at its height from x = low(z) at -W to
  // x = high(z) at +W, the corners at both ends of both boundaries, the same surface in every order.
  for (const bool hub : {true, false}) {
    t = job::kJob;
    t.chordError = 0.5;
    if (hub)
      t.hubShape = job::HubShape::kTwistedRuled;
    else
      t.shroudShape = job::ShroudShape::kTwistedRuled;
    const auto& low = hub ? t.twistedLow : t.shroudLow;
    const auto& high = hub ? t.twistedHigh : t.shroudHigh;
    const double w = hub ? t.twistedHalfWidth : t.shroudHalfWidth;
    std::vector<SurfaceRecord> asBuilt;
    for (int order = 0; order < 8; ++order) {
      SCOPED_TRACE(::testing::Message() << (hub ? "twisted hub" : "twisted shroud") << ", order " << order);
      (hub ? t.ruledOrder : t.shroudOrder) = order;
      const std::vector<SurfaceRecord> sheet = write(t, hub ? job::kHubFile : job::kShroudFile);
      ASSERT_EQ(sheet.size(), 1u);
      if (order == 0) asBuilt = sheet;
      for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 6; ++j) {
          const double a = i / 4.0, b = j / 6.0;
          double u = (order & 4) ? 1.0 - a : a, v = (order & 2) ? 1.0 - b : b;
          if (order & 1) std::swap(u, v);
          const Vec3 p = eval(sheet[0], u, v);
          const double f = (p[1] + w) / (2.0 * w);
          EXPECT_NEAR(p[0], (1.0 - f) * job::polynomialAt(low, p[2]) + f * job::polynomialAt(high, p[2]), 1e-9)
              << i << " " << j;
          // The evaluator keeps a hair inside the knot range.
          EXPECT_NEAR(p[1], -w + 2.0 * w * a, 1e-5) << i << " " << j;
          EXPECT_NEAR(p[2], t.hubZMax + (t.hubZMin - t.hubZMax) * b, 1e-5) << i << " " << j;
          EXPECT_LT(testing::norm(testing::sub(p, eval(asBuilt[0], a, b))), 1e-5) << i << " " << j;
        }
    }
  }

  t = job::kJob;
  t.chordError = 0.5;
  struct Case {
    job::ShroudShape shape;
    bool reversed;
  };
  for (const Case c : {Case{job::ShroudShape::kPlane, false}, Case{job::ShroudShape::kTiltedPlane, false},
                       Case{job::ShroudShape::kTiltedPlane, true}, Case{job::ShroudShape::kRound, false}}) {
    SCOPED_TRACE(::testing::Message() << int(c.shape) << (c.reversed ? " reversed" : ""));
    t.shroudShape = c.shape;
    t.shroudReversed = c.reversed;
    const std::vector<SurfaceRecord> shroud = write(t, job::kShroudFile);
    ASSERT_EQ(shroud.size(), 1u);
    for (double u : {0.1, 0.5, 0.9})
      for (double v : {0.1, 0.5, 0.9}) {
        const Vec3 p = eval(shroud[0], u, v), n = unitNormal(shroud[0], u, v);
        if (c.shape == job::ShroudShape::kRound) {
          EXPECT_NEAR(std::hypot(p[0], p[1]), t.shroudX, 1e-9);
          EXPECT_GT(n[0], 0.5);
        } else {
          const double slope = c.shape == job::ShroudShape::kTiltedPlane ? t.shroudSlope : 0.0;
          EXPECT_NEAR(p[0], t.shroudX + slope * p[2], 1e-9);
          EXPECT_NEAR(n[0] * (c.reversed ? -1.0 : 1.0), 1.0 / std::hypot(1.0, slope), 1e-9);
        }
      }
  }
  fs::remove_all(folder);
}

// Which surface of the job a point lies on, and how far from it.
struct SurfaceDistance {
  const Section& section;
  double rootX, tipX;
  double hub(const Vec3& p) const { return std::fabs(std::hypot(p[0], p[1]) - 100.0); }
  double blade(const Vec3& p) const {
    const double outside = std::max({rootX - p[0], p[0] - tipX, 0.0});
    return std::hypot(outside, section.distance(p[2], p[1]));
  }
  double neighbour(const Vec3& p) const {
    return std::min(blade(turnedAboutZ(p, -25.0)), blade(turnedAboutZ(p, 25.0)));
  }
};

double triangleArea(const Triangle& t) {
  return 0.5 * testing::norm(testing::cross(testing::sub(t[1], t[0]), testing::sub(t[2], t[0])));
}
Vec3 centroid(const Triangle& t) {
  return {(t[0][0] + t[1][0] + t[2][0]) / 3, (t[0][1] + t[1][1] + t[2][1]) / 3, (t[0][2] + t[1][2] + t[2][2]) / 3};
}

TEST_F(SectorJob, StlFilesLieOnTheSurfacesAndCoverThem) {
  const std::vector<SurfaceRecord> blade = readSurfaces(file(job::kBladeFile));
  ASSERT_EQ(blade.size(), 4u);
  const Section section(blade);
  const double rootX = bladeRootX(blade), tipX = bladeTipX(blade);
  const SurfaceDistance d{section, rootX, tipX};
  const auto entries = sampleJob();
  const double clearance = number(entries, "*SICHEBENE"), reach = number(entries, "*TOTAL_TOOL_LENGTH");
  // Hub: 100 * 80 degrees * 120; blade: section perimeter * span. Facets span a little less than the surfaces.
  const double hubArea = 100.0 * 80.0 * kDegree * 120.0, bladeArea = section.perimeter * (tipX - rootX);
  struct Case {
    const char* file;
    bool isPart;
    double area;
  };
  for (const Case& c :
       {Case{job::kPartStlFile, true, hubArea + bladeArea}, Case{job::kNeighboursStlFile, false, 2 * bladeArea}}) {
    SCOPED_TRACE(c.file);
    const std::string bytes = readBytes(file(c.file));
    ASSERT_GT(bytes.size(), 84u);
    const std::size_t declared = (bytes.size() - 84) / 50;
    TriangleMeshPtr mesh(stlReadFile(file(c.file).string().c_str()));
    ASSERT_TRUE(mesh);
    ASSERT_EQ(static_cast<std::size_t>(mesh->count), declared);
    double area = 0.0, worstVertex = 0.0, worstCentroid = 0.0, widest = 0.0;
    for (std::int32_t i = 0; i < mesh->count; ++i) {
      const auto& m = mesh->items[static_cast<std::size_t>(i)];
      const Triangle t{Vec3{m[0], m[1], m[2]}, Vec3{m[3], m[4], m[5]}, Vec3{m[6], m[7], m[8]}};
      auto distance = [&](const Vec3& p) {
        if (!c.isPart) return d.neighbour(p);
        const double hub = d.hub(p);
        return hub < kFloatRounding ? hub : std::min(hub, d.blade(p));
      };
      for (const Vec3& p : t) {
        worstVertex = std::max(worstVertex, distance(p));
        widest = std::max(widest, std::hypot(p[1], p[2]));
      }
      worstCentroid = std::max(worstCentroid, distance(centroid(t)));
      area += triangleArea(t);
    }
    EXPECT_LT(worstVertex, kFloatRounding);
    EXPECT_LT(worstCentroid, job::kJob.chordError);
    EXPECT_LT(area, c.area);
    EXPECT_GT(area, c.area * (1.0 - 1e-4));
    // The clearance radius about X clears the part with the tool hanging below it.
    EXPECT_GT(clearance, widest + reach);
  }
}

TEST_F(SectorJob, ConvertedExchangeFilesLieOnTheSurfaces) {
  const std::vector<SurfaceRecord> blade = readSurfaces(file(job::kBladeFile));
  ASSERT_EQ(blade.size(), 4u);
  const Section section(blade);
  const SurfaceDistance d{section, bladeRootX(blade), bladeTipX(blade)};
  constexpr double kTolerance = 0.01;
  struct Case {
    const char* file;
    bool neighbours;
  };
  for (const Case& c : {Case{job::kBladeFile, false}, Case{job::kNeighboursFile, true}}) {
    SCOPED_TRACE(c.file);
    const std::string out = (*folder_ / (std::string(c.file) + ".3df")).string();
    ASSERT_EQ(facetConvertFile(file(c.file).string().c_str(), kTolerance, 0.0, out.c_str()), kFacetConvOk);
    LoadedModel model(out, kFacetModelQuads);
    ASSERT_EQ(model.result, kFacetLoadOk);
    const std::vector<Triangle> triangles = model.triangles();
    ASSERT_GT(triangles.size(), 100u);
    double worst = 0.0;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
      const Vec3 p = centroid(triangles[i]);
      worst = std::max(worst, c.neighbours ? d.neighbour(p) : d.blade(p));
    }
    EXPECT_LT(worst, kTolerance + kFloatRounding);
  }
}

TEST_F(SectorJob, SideProfileLiesNearTheRoot) {
  ProfilePtr profile(profileReadFile(file(job::kSideProfileFile).string().c_str()));
  ASSERT_TRUE(profile);
  ASSERT_EQ(profile->count, 1);
  const std::vector<SurfaceRecord> blade = readSurfaces(file(job::kBladeFile));
  ASSERT_EQ(blade.size(), 4u);
  const double x = profile->points[0][0], rootX = bladeRootX(blade), tipX = bladeTipX(blade);
  EXPECT_LT(x - rootX, tipX - x);
  EXPECT_GT(x, rootX);
}

// The sector turned half a turn about Z: each surface's points, each facet's corners and the side profile's
// point, read through the module's readers, are those of the unturned files turned.
TEST_F(SectorJob, TurnedSectorIsTheSectorTurned) {
  constexpr double kTurn = 180.0;
  const fs::path turned = makeTempFolder();
  ASSERT_EQ(job::writeSectorJob(turned.string(), job::kJob, kTurn), 0);
  const auto turnedFile = [&](const char* name) { return turned / job::kFolder / name; };
  const auto expectTurned = [](const Vec3& from, const Vec3& to, double tolerance) {
    const Vec3 p = turnedAboutZ(from, kTurn);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(to[static_cast<std::size_t>(k)], p[static_cast<std::size_t>(k)], tolerance);
  };
  for (const char* name : {job::kHubFile, job::kBladeFile, job::kNeighboursFile}) {
    SCOPED_TRACE(name);
    const std::vector<SurfaceRecord> a = readSurfaces(file(name)), b = readSurfaces(turnedFile(name));
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
      ASSERT_EQ(a[k].net.points.size(), b[k].net.points.size());
      EXPECT_EQ(a[k].net.weights, b[k].net.weights);
      const std::vector<double>& pa = a[k].net.points;
      const std::vector<double>& pb = b[k].net.points;
      for (std::size_t i = 0; i + 2 < pa.size(); i += 3)
        expectTurned({pa[i], pa[i + 1], pa[i + 2]}, {pb[i], pb[i + 1], pb[i + 2]}, 1e-9);
    }
  }
  for (const char* name : {job::kPartStlFile, job::kNeighboursStlFile}) {
    SCOPED_TRACE(name);
    TriangleMeshPtr a(stlReadFile(file(name).string().c_str()));
    TriangleMeshPtr b(stlReadFile(turnedFile(name).string().c_str()));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->count, b->count);
    for (std::size_t i = 0; i < static_cast<std::size_t>(a->count); ++i)
      for (std::size_t v = 0; v < 9; v += 3) {
        const auto& ta = a->items[i];
        const auto& tb = b->items[i];
        expectTurned({ta[v], ta[v + 1], ta[v + 2]}, {tb[v], tb[v + 1], tb[v + 2]}, kFloatRounding);
      }
  }
  ProfilePtr a(profileReadFile(file(job::kSideProfileFile).string().c_str()));
  ProfilePtr b(profileReadFile(turnedFile(job::kSideProfileFile).string().c_str()));
  ASSERT_TRUE(a && b);
  ASSERT_EQ(b->count, 1);
  // A profile's points are plane points.
  expectTurned({a->points[0][0], a->points[0][1], 0.0}, {b->points[0][0], b->points[0][1], 0.0}, 1e-12);
  fs::remove_all(turned);
}

// The sector reflected in coordinate planes, as a job's files mirrored by hand: each surface's control points, each
// STL vertex and the side profile's point, read through the module's readers, are the unreflected ones with the
// reflected coordinates negated; the STL facets keep their outward winding (two corners exchanged) where the
// reflections are odd in number.
TEST_F(SectorJob, ReflectedSectorIsTheMirrorImage) {
  job::JobTable t = job::kJob;
  t.shroudShape = job::ShroudShape::kTwistedRuled;
  t.shroudX = 150.0;
  t.bladeTipX = 185.0;
  const fs::path plain = makeTempFolder();
  ASSERT_EQ(job::writeSectorJob(plain.string(), t), 0);
  for (const unsigned axes : {1u, 2u, 4u, 6u}) {
    SCOPED_TRACE("axes " + std::to_string(axes));
    job::JobTable m = t;
    m.reflectAxes = axes;
    const fs::path mirrored = makeTempFolder();
    ASSERT_EQ(job::writeSectorJob(mirrored.string(), m), 0);
    const auto at = [](const fs::path& folder, const char* name) { return folder / job::kFolder / name; };
    const auto expectReflected = [axes](const double* from, const double* to) {
      for (unsigned k = 0; k < 3; ++k) EXPECT_EQ(to[k], axes & (1u << k) ? -from[k] : from[k]) << k;
    };
    for (const char* name : {job::kHubFile, job::kBladeFile, job::kNeighboursFile, job::kShroudFile}) {
      SCOPED_TRACE(name);
      const std::vector<SurfaceRecord> a = readSurfaces(at(plain, name)), b = readSurfaces(at(mirrored, name));
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t k = 0; k < a.size(); ++k) {
        ASSERT_EQ(a[k].net.points.size(), b[k].net.points.size());
        EXPECT_EQ(a[k].net.weights, b[k].net.weights);
        for (std::size_t i = 0; i + 2 < a[k].net.points.size(); i += 3)
          expectReflected(&a[k].net.points[i], &b[k].net.points[i]);
      }
    }
    const bool turns = axes == 1u || axes == 2u || axes == 4u;
    for (const char* name : {job::kPartStlFile, job::kNeighboursStlFile}) {
      SCOPED_TRACE(name);
      TriangleMeshPtr a(stlReadFile(at(plain, name).string().c_str()));
      TriangleMeshPtr b(stlReadFile(at(mirrored, name).string().c_str()));
      ASSERT_TRUE(a && b);
      ASSERT_EQ(a->count, b->count);
      static constexpr std::size_t kKept[3] = {0, 1, 2}, kTurned[3] = {0, 2, 1};
      for (std::size_t i = 0; i < static_cast<std::size_t>(a->count); ++i)
        for (std::size_t v = 0; v < 3; ++v)
          expectReflected(&a->items[i][3 * (turns ? kTurned : kKept)[v]], &b->items[i][3 * v]);
    }
    ProfilePtr a(profileReadFile(at(plain, job::kSideProfileFile).string().c_str()));
    ProfilePtr b(profileReadFile(at(mirrored, job::kSideProfileFile).string().c_str()));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(b->count, 1);
    const double pa[3] = {a->points[0][0], a->points[0][1], a->z ? a->z[0] : 0.0};
    const double pb[3] = {b->points[0][0], b->points[0][1], b->z ? b->z[0] : 0.0};
    expectReflected(pa, pb);
    fs::remove_all(mirrored);
  }
  fs::remove_all(plain);
}

// The committed jobs name the generated files and carry the generator's tool, holder and clearance.
TEST_F(SectorJob, CommittedJobsAgreeWithTheGenerator) {
  const job::JobTable& t = job::kJob;
  struct Case {
    const char* name;
    double totalLength, diameter1, diameter2;
    int collCheck, ipol, edgeMethod;
    double stock;
  };
  const Case cases[] = {
      {"fillet_job.CFG", t.totalToolLength, t.diameter1, t.diameter2, 1, 1, 0, 2.0},
      {"fillet_job_minimal.CFG", t.totalToolLength, t.diameter1, t.diameter2, 0, 0, 3, 0.0},
      {"fillet_job_collide.CFG", t.collideTotalLength, t.collideDiameter1, t.collideDiameter2, 1, 0, 3, 0.0},
      {"fillet_job_cone.CFG", t.totalToolLength, t.diameter1, t.diameter2, 1, 1, 0, 2.0},
      {"fillet_job_twisted_cone.CFG", t.totalToolLength, t.diameter1, t.diameter2, 1, 1, 0, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entries = readJob(fs::path(KX_SOURCE_DIR) / "examples" / c.name);
    for (const char* key : {"*SURFACE", "*HUB_SURFACE_UNTRIMMED", "*APPROX", "*EXTRA_TQD", "*PROFIL"}) {
      auto it = entries.find(key);
      ASSERT_NE(it, entries.end()) << key;
      EXPECT_TRUE(fs::is_regular_file(*folder_ / it->second)) << key << " " << it->second;
    }
    EXPECT_EQ(number(entries, "*EXTRA_COUNT"), 1.0);
    EXPECT_EQ(number(entries, "*FRTYP"), t.toolType);
    EXPECT_EQ(number(entries, "*FRRADIUS"), t.toolRadius);
    EXPECT_GE(number(entries, "*FRRADIUS"), 1.0);
    EXPECT_EQ(number(entries, "*TOTAL_TOOL_LENGTH"), c.totalLength);
    EXPECT_EQ(number(entries, "*LENGTH1"), t.length1);
    EXPECT_EQ(number(entries, "*LENGTH2"), t.length2);
    EXPECT_EQ(number(entries, "*DIAMETER1"), c.diameter1);
    EXPECT_EQ(number(entries, "*DIAMETER2"), c.diameter2);
    EXPECT_EQ(number(entries, "*SICHEBENE"), t.clearance);
    EXPECT_EQ(number(entries, "*COLL_CHECK"), c.collCheck);
    EXPECT_EQ(number(entries, "*RVT7_IPOL"), c.ipol);
    EXPECT_EQ(number(entries, "*EDGE_METHOD"), c.edgeMethod);
    EXPECT_EQ(number(entries, "*STOCK_WIDTH"), c.stock);
    EXPECT_EQ(entries.at("*TMP_DIR"), ".");
    EXPECT_EQ(entries.at("*DLL_DIR"), "");
  }
  // The colliding holder: its lowest section is a disc at most the stick-out plus the radius from hub and blade,
  // which meet at right angles; a tool axis makes at most 45 degrees with one of their normals, so the disc reaches
  // that surface when its radius times sin 45 degrees exceeds that distance.
  const auto collide = readJob(fs::path(KX_SOURCE_DIR) / "examples" / "fillet_job_collide.CFG");
  EXPECT_GT(0.5 * number(collide, "*DIAMETER2") * std::sqrt(0.5),
            number(collide, "*TOTAL_TOOL_LENGTH") + number(collide, "*FRRADIUS"));
  const auto main = sampleJob();
  // Three levels: trunc(stock / step) + 1.
  EXPECT_EQ(std::trunc(number(main, "*STOCK_WIDTH") / number(main, "*HORIZUSTEL")) + 1, 3.0);
  EXPECT_NE(number(main, "*EDGE_FEEDRATE"), number(main, "*XVORSCHUB"));
}

TEST_F(SectorJob, TwoRunsWriteIdenticalBytes) {
  const fs::path again = makeTempFolder();
  ASSERT_EQ(job::writeSectorJob(again.string()), 0);
  for (const char* name : {job::kHubFile, job::kBladeFile, job::kNeighboursFile, job::kPartStlFile,
                           job::kNeighboursStlFile, job::kSideProfileFile}) {
    const std::string first = readBytes(file(name)), second = readBytes(again / job::kFolder / name);
    EXPECT_FALSE(first.empty()) << name;
    EXPECT_EQ(first, second) << name;
  }
  fs::remove_all(again);
}

TEST_F(SectorJob, FolderThatCannotBeMadeIsReported) {
  // A regular file where the folder should go.
  const fs::path blocker = *folder_ / "blocker";
  std::ofstream(blocker) << "x";
  EXPECT_EQ(job::writeSectorJob(blocker.string()), -1);
}

}  // namespace
}  // namespace kx
