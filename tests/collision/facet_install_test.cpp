// Loaded, merged and prepared models keep their order, boxes and grid; copied facets equal a second load.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "collision/facet_grid.h"
#include "collision/facet_loader.h"
#include "tests/collision/facet_loader_test_support.h"
#include "tests/collision/facet_test_files.h"

namespace kx {
namespace {

using namespace facet_test;

// Facets highest first; per-facet and model boxes from the corners; every facet in exactly the grid
// cells its box, widened by the margin, meets.
void expectPrepared(const Model& model, double margin) {
  const FacetModel& m = model.m;
  const std::int32_t n = model.count();
  ASSERT_GT(n, 0);
  // Seeding from the first corner, not from infinities, makes lo and hi the exact corner extremes
  // the model box must equal.
  Corner lo = model.facet(0)[0], hi = lo;
  // Starting at infinity lets facet 0 pass; every later facet's top z must not exceed the one
  // before it.
  double previousTop = kInf;
  for (std::int32_t i = 0; i < n; ++i) {
    Corner flo = model.facet(i)[0], fhi = flo;
    for (const Corner& c : model.facet(i))
      for (std::size_t a = 0; a < 3; ++a) {
        flo[a] = std::min(flo[a], c[a]);
        fhi[a] = std::max(fhi[a], c[a]);
        lo[a] = std::min(lo[a], c[a]);
        hi[a] = std::max(hi[a], c[a]);
      }
    EXPECT_LE(fhi[2], previousTop) << "facet " << i;
    previousTop = fhi[2];
    for (std::size_t a = 0; a < 3; ++a) {
      EXPECT_EQ(m.facetMin[3 * i + static_cast<std::int32_t>(a)], flo[a]) << i;
      EXPECT_EQ(m.facetMax[3 * i + static_cast<std::int32_t>(a)], fhi[a]) << i;
    }
  }
  for (std::size_t a = 0; a < 3; ++a) {
    EXPECT_EQ(m.boxMin[a], lo[a]);
    EXPECT_EQ(m.boxMax[a], hi[a]);
  }
  ASSERT_NE(m.grid, nullptr);
  const IndexGrid& g = *m.grid;
  // Only a range is checked: the grid's cell count lies between 300 and 500.
  EXPECT_GE(g.rows * g.columns, 300);
  EXPECT_LE(g.rows * g.columns, 500);
  // Cells split the model box evenly; for example, a 100-wide box over 20 columns gives cw = 5.
  const double cw = (hi[0] - lo[0]) / g.columns, rh = (hi[1] - lo[1]) / g.rows;
  constexpr double kSlack = 1e-9;  // the random boxes never come this close to a cell edge
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.columns; ++c) {
      const IndexCell& cell = g.at(r, c);
      std::vector<bool> listed(static_cast<std::size_t>(n), false);
      for (int k = 0; k < cell.count; ++k) listed[static_cast<std::size_t>(cell.items[k])] = true;
      // Cells on the rim reach out to everything beyond the grid.
      const double x0 = c == 0 ? -kInf : lo[0] + c * cw, x1 = c == g.columns - 1 ? kInf : lo[0] + (c + 1) * cw;
      const double y0 = r == 0 ? -kInf : lo[1] + r * rh, y1 = r == g.rows - 1 ? kInf : lo[1] + (r + 1) * rh;
      for (std::int32_t i = 0; i < n; ++i) {
        const double* fl = m.facetMin + 3 * i;
        const double* fh = m.facetMax + 3 * i;
        // The two tests lean on opposite sides of kSlack, so a box edge within 1e-9 of a cell edge
        // falls in neither and is left unchecked; only clear cases are asserted.
        const bool meets = fl[0] - margin < x1 - kSlack && fh[0] + margin > x0 + kSlack &&
                           fl[1] - margin < y1 - kSlack && fh[1] + margin > y0 + kSlack;
        const bool apart = fl[0] - margin > x1 + kSlack || fh[0] + margin < x0 - kSlack ||
                           fl[1] - margin > y1 + kSlack || fh[1] + margin < y0 - kSlack;
        if (meets) {
          EXPECT_TRUE(listed[static_cast<std::size_t>(i)]) << "facet " << i << " cell " << r << "," << c;
        }
        if (apart) {
          EXPECT_FALSE(listed[static_cast<std::size_t>(i)]) << "facet " << i << " cell " << r << "," << c;
        }
      }
    }
}

TEST_F(FacetLoaderTest, LoadedMergedAndPreparedModelsKeepTheirInvariants) {
  const unsigned seed = 50102;
  const std::vector<TriangleCorners> tris = randomTriangles(seed, 120, 0.0);
  for (const Format& f : kFormats) {
    for (std::int32_t kind : {kFacetModelTriangles, kFacetModelQuads}) {
      SCOPED_TRACE(std::string(f.name) + (kind == kFacetModelTriangles ? " triangles" : " quads") + " seed " +
                   std::to_string(seed));
      const std::string path = write(f.file, f.bytes(tris));
      Model model(kind, 1.5);
      model.cutter.shaftDiameter = 5.0;  // half the shaft reaches farther than the radius
      ASSERT_EQ(facetModelLoad(&model.m, path.c_str()), kFacetLoadOk);
      ASSERT_EQ(facetModelBuildGrid(&model.m), 1);
      // The margin 2.5 is half the 5.0 shaft diameter set above, which exceeds the 1.5 radius.
      expectPrepared(model, 2.5);
      // Turned upside down, the order changes completely; preparing restores every invariant.
      facetModelShiftZ(&model.m, -100.0);
      for (std::int32_t i = 0; i < model.count(); ++i) {
        if (kind == kFacetModelTriangles) {
          auto& t = model.m.mesh->items[static_cast<std::size_t>(i)];
          // A triangle is 9 doubles, x y z per vertex, so index 3v + 2 is the z of vertex v.
          for (int v = 0; v < 3; ++v) t[static_cast<std::size_t>(3 * v + 2)] *= -1.0;
        } else {
          for (int k = 0; k < 4; ++k) {
            double p[3];
            quadFacetCorner(model.m.quads[i], k, p);
            p[2] = -p[2];
            quadFacetSetCorner(model.m.quads[i], k, p);
          }
        }
      }
      // Preparing recomputes the order, boxes and grid from the changed corners, and the same
      // checks must pass again.
      ASSERT_EQ(facetModelPrepare(&model.m), 1);
      expectPrepared(model, 2.5);
    }
  }
}

TEST_F(FacetLoaderTest, CopiedFacetsEqualASecondLoad) {
  const std::string path = write("copy.stl", testing::binaryStl(randomTriangles(21, 80, 0.0)));
  for (std::int32_t kind : {kFacetModelTriangles, kFacetModelQuads}) {
    SCOPED_TRACE(kind);
    Model loaded(kind), again(kind), copied(kind);
    ASSERT_EQ(facetModelLoad(&loaded.m, path.c_str()), kFacetLoadOk);
    ASSERT_EQ(facetModelLoad(&again.m, path.c_str()), kFacetLoadOk);
    // A copy into a model of the same kind must match a fresh load of the file.
    ASSERT_EQ(facetModelCopyFacets(&copied.m, &loaded.m), kFacetLoadOk);
    expectSameFacets(copied, again);
    Model other(kind == kFacetModelTriangles ? kFacetModelQuads : kFacetModelTriangles);
    // A copy into a model of the other kind returns kFacetLoadNoFile and leaves that model with no
    // facets.
    EXPECT_EQ(facetModelCopyFacets(&other.m, &loaded.m), kFacetLoadNoFile) << "another kind";
    EXPECT_EQ(other.count(), 0);
  }
}

}  // namespace
}  // namespace kx
