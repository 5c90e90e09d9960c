#include "fillet/fillet_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "collision/facet_loader.h"
#include "collision/facet_model.h"
#include "collision/tool_assembly.h"
#include "cycle/cycle_parameters_setup.h"
#include "fillet/fillet_run_state.h"
#include "fillet/platform_surface.h"
#include "geom/mat4.h"
#include "settings/cycle_parameters.h"
#include "tests/cycle/scratch_files.h"

namespace kx {
namespace {

void setText(char* field, const char* text) { std::snprintf(field, kTextFieldSize, "%s", text); }

class FilletSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetCycleParameters();
    setUnitFactor(1.0);
  }
  void TearDown() override {
    bladeFilletFreeState(nullptr);
    resetCycleParameters();
  }
  testing::ScratchDir dir_;
};

// A box from x = 10 to 30: the first profile point decides the side by the nearer end.
TEST_F(FilletSetupTest, ProfileSideOfBladeByTheNearerEnd) {
  FacetModel blade;
  blade.boxMin[0] = 10.0;
  blade.boxMax[0] = 30.0;
  const struct {
    const char* name;
    const char* text;
    int side;
  } cases[] = {{"near min x", "X11 Y5 Z0\nX29 Y5 Z0\n", 1},
               {"near max x", "X28 Y-5 Z0\nX12 Y0 Z0\n", -1},
               {"beyond max x", "X45 Y0 Z0\n", -1},
               {"below min x", "X-3 Y0 Z0\n", 1},
               {"empty file", "", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.write("side.prf", c.text);
    EXPECT_EQ(profileSideOfBlade(path.c_str(), &blade), c.side);
  }
  EXPECT_EQ(profileSideOfBlade((dir_.path / "missing.prf").c_str(), &blade), 0);
}

// A rotational hub about z through `axisX`: the blade's far end beyond the axis in +x takes the
// profile's side. Moving hub and blade together along x keeps the sign (the axis point is in the
// calculation frame already: mapping it again would move it twice).
TEST_F(FilletSetupTest, OffsetSideSignOfARotationalHub) {
  for (const double shift : {0.0, 300.0, -300.0}) {
    PlatformSurface hub;
    hub.kind = 1;
    hub.origin[0] = shift;
    const double t[3] = {shift, 0.0, 0.0};
    mat4Translation(t, hub.localToCalc);
    FacetModel blade;
    blade.boxMin[0] = shift + 95.0;
    blade.boxMax[0] = shift + 160.0;
    for (const auto& [side, sign] : std::vector<std::array<int, 2>>{{1, 1}, {-1, -1}, {0, -1}})
      EXPECT_EQ(offsetSideSign(&hub, &blade, side), sign) << "shift " << shift << " side " << side;
    // A blade on the other side of the axis turns the sign.
    blade.boxMin[0] = shift - 160.0;
    blade.boxMax[0] = shift - 95.0;
    EXPECT_EQ(offsetSideSign(&hub, &blade, 1), -1) << shift;
    EXPECT_EQ(offsetSideSign(&hub, &blade, -1), 1) << shift;
  }
}

// A ruled hub: A along +y, B above it. The ruling frame's normal t x u is +x (right-hand rule), so
// the sign follows the side; with A along -y it is -x and the sign turns.
TEST_F(FilletSetupTest, OffsetSideSignOfARuledHub) {
  for (const double dir : {1.0, -1.0}) {
    PlatformSurface hub;
    hub.kind = 2;
    const double a[6] = {0, 0, 0, 0, 10 * dir, 0}, b[6] = {0, 0, 5, 0, 10 * dir, 5};
    hub.boundaryA.reset(polylineFromPoints(a, 2));
    hub.boundaryB.reset(polylineFromPoints(b, 2));
    ASSERT_TRUE(hub.boundaryA && hub.boundaryB);
    FacetModel blade;
    EXPECT_EQ(offsetSideSign(&hub, &blade, 1), dir > 0 ? 1 : -1);
    EXPECT_EQ(offsetSideSign(&hub, &blade, -1), dir > 0 ? -1 : 1);
    EXPECT_EQ(offsetSideSign(&hub, &blade, 0), -1);
  }
}

// Distances from the x axis that a right triangle of known sides gives: (y, z) = (3, 4) lies 5 away.
TEST_F(FilletSetupTest, ContactModelMaxRadiusIsTheFarthestVertexFromTheXAxis) {
  FacetModel m;
  EXPECT_EQ(contactModelMaxRadius(&m), 0.0);
  m.mesh = triangleMeshCreate(4);
  EXPECT_EQ(contactModelMaxRadius(&m), 0.0);
  const double t1[9] = {100, 0, 1, -50, 3, 4, 7, -2, 0};   // farthest: 5, not the far x
  const double t2[9] = {0, 0, -12, 0, 5, 0, 0, 0, 0};      // 12 along -z
  const double t3[9] = {1, -6, -8, 2, 0, 0, 3, 0.5, 0.5};  // 10
  triangleMeshAppend(m.mesh, t1);
  EXPECT_DOUBLE_EQ(contactModelMaxRadius(&m), 5.0);
  triangleMeshAppend(m.mesh, t2);
  triangleMeshAppend(m.mesh, t3);
  EXPECT_DOUBLE_EQ(contactModelMaxRadius(&m), 12.0);
  facetModelFreeData(&m);
}

TEST_F(FilletSetupTest, ToolAssemblyFilesFallBackInTurn) {
  const struct {
    const char* name;
    const char *head, *holder, *extension, *shank;
    const char *wantHead, *wantHolder, *wantExtension, *wantShank;
  } cases[] = {
      {"all given", "h.3df", "ho.3df", "e.3df", "s.3df", "h.3df", "ho.3df", "e.3df", "s.3df"},
      {"none given", "", "", "", "", "part.stl", "", "", "part.stl"},
      {"head only", "h.3df", "", "", "", "h.3df", "h.3df", "h.3df", "part.stl"},
      {"holder only", "", "ho.3df", "", "", "part.stl", "ho.3df", "ho.3df", "part.stl"},
      {"extension and shank", "", "", "e.3df", "s.3df", "part.stl", "", "e.3df", "s.3df"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CycleParameters& p = cycleParametersForSetup();
    setText(p.approx, "part.stl");
    setText(p.toolContour, "tool.ctr");
    setText(p.head3df, c.head);
    setText(p.holder3df, c.holder);
    setText(p.extension3df, c.extension);
    setText(p.shank3df, c.shank);
    p.checkHead = -3;
    p.headClearance = 1.5;
    p.holderClearance = 2.5;
    p.extensionClearance = 3.5;
    p.shankClearance = 4.5;
    ToolAssemblyFiles f;
    toolAssemblyFilesFill(&f);
    EXPECT_EQ(f.contourFile, "tool.ctr");
    EXPECT_EQ(f.checkHead, -3);
    EXPECT_EQ(f.headFacets, c.wantHead);
    EXPECT_EQ(f.holderFacets, c.wantHolder);
    EXPECT_EQ(f.extensionFacets, c.wantExtension);
    EXPECT_EQ(f.shankFacets, c.wantShank);
    EXPECT_EQ(f.headClearance, 1.5);
    EXPECT_EQ(f.holderClearance, 2.5);
    EXPECT_EQ(f.extensionClearance, 3.5);
    EXPECT_EQ(f.shankClearance, 4.5);
  }
}

TEST_F(FilletSetupTest, EdgeCurvesExtendLengthensBothEnds) {
  edgeCurvesExtend(nullptr, 2.0);
  const double pts[6] = {0, 0, 0, 10, 0, 0};
  PolylineListPtr list(new PolylineNode);
  list->polyline.reset(polylineFromPoints(pts, 2));
  list->next = new PolylineNode;
  list->next->polyline.reset(polylineFromPoints(pts, 2));
  edgeCurvesExtend(list.get(), 2.0);
  for (PolylineNode* n = list.get(); n; n = n->next) {
    const Polyline3D* p = n->polyline.get();
    double lo = 1e9, hi = -1e9;
    for (int i = 0; i < p->count; ++i) {
      lo = std::min(lo, p->point(i)[0]);
      hi = std::max(hi, p->point(i)[0]);
    }
    EXPECT_NEAR(lo, -2.0, 1e-9);
    EXPECT_NEAR(hi, 12.0, 1e-9);
  }
}

// The vertices of a mesh (mapped when a matrix is given), sorted by x.
std::vector<std::array<double, 3>> vertices(const TriangleMesh* mesh, const Mat4* map) {
  std::vector<std::array<double, 3>> out;
  for (int i = 0; i < mesh->count; ++i)
    for (int v = 0; v < 3; ++v) {
      std::array<double, 3> q;
      const double* p = mesh->items[static_cast<std::size_t>(i)].data() + 3 * v;
      if (map) {
        mat4TransformPoint(p, *map, q.data());
      } else {
        for (int k = 0; k < 3; ++k) q[static_cast<std::size_t>(k)] = p[k];
      }
      out.push_back(q);
    }
  std::sort(out.begin(), out.end());
  return out;
}

// Every vertex of a has one of b within tol, and both have as many.
void expectSameVertices(const std::vector<std::array<double, 3>>& a, const std::vector<std::array<double, 3>>& b,
                        double tol) {
  ASSERT_EQ(a.size(), b.size());
  for (const auto& p : a) {
    auto it = std::lower_bound(b.begin(), b.end(), std::array<double, 3>{p[0] - tol, -1e300, -1e300});
    bool found = false;
    for (; it != b.end() && (*it)[0] <= p[0] + tol && !found; ++it)
      found = std::fabs((*it)[1] - p[1]) <= tol && std::fabs((*it)[2] - p[2]) <= tol;
    ASSERT_TRUE(found) << p[0] << " " << p[1] << " " << p[2];
  }
}

class BladeModelsLoadTest : public FilletSetupTest {
 protected:
  void SetUp() override {
    FilletSetupTest::SetUp();
    CycleParameters& p = cycleParametersForSetup();
    setText(p.tmpDir, dir_.path.c_str());
    setText(p.dllDir, KX_OUT_DIR);
    p.precision = 0.01;
    p.tqdfaclen = 0.0;
    facetModelInit(&part_, kFacetModelTriangles);
    part_.cutter = &cutter_;
    // The hub's frame: turned 30 degrees about z and moved; localToCalc its inverse.
    auto& hub = run_.hubPlatform;
    hub.reset(platformCreate());
    hub->kind = 1;
    Mat4 turn, move;
    mat4Rotation(0, 0.5235987755982988, turn);
    const double t[3] = {-300.0, 20.0, 5.0};
    mat4Translation(t, move);
    mat4Multiply(turn, move, hub->calcToLocal);
    ASSERT_EQ(mat4Invert(hub->calcToLocal, hub->localToCalc), 0);
  }
  void TearDown() override {
    bladeFilletFreeState(&part_);
    FilletSetupTest::TearDown();
  }
  FacetModel part_;
  CutterGeometry cutter_;
  FilletRunState run_;
  const std::string blade_ = std::string(KX_SOURCE_DIR) + "/examples/blade.tqd";
};

// Both models hold the blade's triangles, the local one in the hub's frame: mapped back they are the
// global ones. The conversion goes through the first module when *TQDFACLEN is 0, and falls back to it
// when the second module cannot convert (here: no configuration file).
TEST_F(BladeModelsLoadTest, LocalModelIsTheBladeInTheHubFrame) {
  for (const double facetLength : {0.0, 0.5}) {
    SCOPED_TRACE(facetLength);
    cycleParametersForSetup().tqdfaclen = facetLength;
    setText(cycleParametersForSetup().cfgDir, dir_.path.c_str());
    ASSERT_EQ(bladeModelsLoad(run_, &part_, blade_.c_str()), 1);
    const FilletRunState& s = run_;
    ASSERT_TRUE(s.bladeModel && s.bladeModelLocal);
    ASSERT_EQ(s.bladeModel->kind, kFacetModelTriangles);
    ASSERT_NE(s.bladeModel->mesh, nullptr);
    ASSERT_NE(s.bladeModelLocal->mesh, nullptr);
    EXPECT_GT(s.bladeModel->mesh->count, 0);
    EXPECT_NE(s.bladeModel->mesh, s.bladeModelLocal->mesh);
    EXPECT_NE(s.bladeModel->cutter, part_.cutter);
    expectSameVertices(vertices(s.bladeModelLocal->mesh, &s.hubPlatform->localToCalc),
                       vertices(s.bladeModel->mesh, nullptr), 1e-6);
    // The local model's box was made again from its moved facets.
    EXPECT_LT(s.bladeModelLocal->boxMax[0], s.bladeModel->boxMin[0]);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_.path / "blade.3df"));
  }
}

// Names that never reach the converter, and conversions or loads that fail: -1, and the copies never
// hold the part's facets (freeing the run state would free them twice).
TEST_F(BladeModelsLoadTest, FailuresLeaveNoSharedFacets) {
  const double tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  part_.mesh = triangleMeshCreate(2);
  triangleMeshAppend(part_.mesh, tri);
  ASSERT_GT(facetModelPrepare(&part_), 0);
  const std::string emptyDir = dir_.write("empty/.keep", "");
  const struct {
    const char* name;
    std::string file;
    std::string dllDir;
  } cases[] = {{"empty name", "", KX_OUT_DIR},
               {"blank-led name", " " + blade_, KX_OUT_DIR},
               {"missing file", (dir_.path / "none.tqd").string(), KX_OUT_DIR},
               {"no converter", blade_, (dir_.path / "empty").string()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setText(cycleParametersForSetup().dllDir, c.dllDir.c_str());
    EXPECT_EQ(bladeModelsLoad(run_, &part_, c.file.c_str()), -1);
    const FilletRunState& s = run_;
    for (const FacetModel* m : {s.bladeModel.get(), s.bladeModelLocal.get()}) {
      if (!m) continue;
      EXPECT_NE(m->mesh, part_.mesh);
      EXPECT_EQ(m->grid, nullptr);
      EXPECT_NE(m->facetMin, part_.facetMin);
    }
    run_.bladeModel.reset();
    run_.bladeModelLocal.reset();
  }
  EXPECT_NE(part_.mesh, nullptr);
}

}  // namespace
}  // namespace kx
