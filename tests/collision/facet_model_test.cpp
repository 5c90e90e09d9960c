/*
 * Tests the cutter adjustments, initialisation, emptiness check, copy and release of facet models.
 * Each cutter change is a row in a table of cases and is applied to the model's own cutter and to
 * the inline cutter of one chain element, which are then checked field by field. A copy must point
 * at the same quads, mesh, box arrays, grid and box tree as its source but hold its own cutter and
 * chain, so changing and releasing the copy leaves the source intact. An allocation budget fails
 * each allocation of the copy in turn to check that the copy returns null and leaves nothing
 * allocated.
 */
#include "collision/facet_model.h"

#include <gtest/gtest.h>

#include <string>

#include "geom/alloc_hook.h"
#include "tests/alloc_failure.h"

namespace kx {
namespace {

// Shaft diameter defaults to 10, which every case except the shrinking allowances expects to find
// unchanged afterwards.
CutterGeometry cutter(std::int16_t kind, double r, double c, double shaft = 10.0) {
  CutterGeometry g;
  g.kind = kind;
  g.radius = r;
  g.cornerRadius = c;
  g.shaftDiameter = shaft;
  return g;
}

// Selects which of the three adjustment calls a case makes; only Allowance produces a result to
// check.
enum class Op { Allowance, Corner, Radius };

struct CutterCase {
  const char* name;
  CutterGeometry in;
  Op op;
  double value;
  std::int32_t result;  // allowance only
  // kind, radius, corner and shaft are the cutter a case expects after its operation, on the model
  // and on the chain element alike.
  std::int16_t kind;
  double radius, corner, shaft;
};

// Makes gtest print a failing case by its name.
void PrintTo(const CutterCase& c, std::ostream* os) { *os << c.name; }

// Each operation both on the model's own cutter and on a chain element's inline cutter.
class CutterChange : public ::testing::TestWithParam<CutterCase> {};

// The corner and radius adjustments return nothing, so result keeps the caller's -1 for them.
void apply(FacetModel* m, const CutterCase& c, std::int32_t* result) {
  switch (c.op) {
    case Op::Allowance:
      *result = facetModelApplyAllowance(m, c.value);
      break;
    case Op::Corner:
      facetModelAdjustCornerRadius(m, c.value);
      break;
    case Op::Radius:
      facetModelAdjustRadius(m, c.value);
      break;
  }
}

void expectCutter(const CutterGeometry& g, const CutterCase& c) {
  EXPECT_EQ(g.kind, c.kind);
  EXPECT_DOUBLE_EQ(g.radius, c.radius);
  EXPECT_DOUBLE_EQ(g.cornerRadius, c.corner);
  EXPECT_DOUBLE_EQ(g.shaftDiameter, c.shaft);
}

TEST_P(CutterChange, OnModelAndChainElement) {
  const CutterCase& c = GetParam();
  FacetModel m;
  facetModelInit(&m, kFacetModelQuads);
  CutterGeometry own = c.in;
  // own and element.cutter both start as c.in, so a single call has to change both in the same
  // way.
  m.cutter = &own;
  FacetSubModel element;
  element.cutter = c.in;
  m.chain = &element;
  std::int32_t result = -1;
  apply(&m, c, &result);
  expectCutter(own, c);
  expectCutter(element.cutter, c);
  if (c.op == Op::Allowance) {
    EXPECT_EQ(result, c.result);
  }

  // A chain element alone never decides the allowance's result.
  if (c.op == Op::Allowance) {
    CutterGeometry tiny = cutter(kCutterBall, -10.0, -10.0);  // any allowance here is refused
    m.cutter = &tiny;
    element.cutter = c.in;
    // element.cutter is reset to c.in first so the element's change can be checked again: it still
    // ends as the case expects, while the result is 0 because the model's own cutter refuses.
    EXPECT_EQ(facetModelApplyAllowance(&m, c.value), 0);
    expectCutter(element.cutter, c);
  }
}

// Worked numbers: ShrinkBoth takes radius 4 - 0.25 = 3.75 and the shaft from 10 to 9.5, which is
// twice the allowance; ShrinkRefused would take radius 1 - 2 to -1, so the radius stays 1 while
// the shaft becomes 10 - 4 = 6; BallCornerDown gives a corner of 3 - 1 = 2 below the radius 3, so
// the kind becomes a torus; TorusCornerUp gives 1 + 2 = 3, equal to the radius, so the kind
// becomes a ball.
INSTANTIATE_TEST_SUITE_P(Cases, CutterChange,
                         ::testing::Values(
                             // Radius stays when it would fall to 1e-5 or below; the shaft shrinks all the same.
                             CutterCase{"ShrinkRefusedShaftShrinks", cutter(kCutterBall, 1.0, 1.0), Op::Allowance, -2.0,
                                        0, kCutterBall, 1.0, 1.0, 6.0},
                             CutterCase{"GrowRadiusShaftStays", cutter(kCutterBall, 1.0, 1.0), Op::Allowance, 0.5, 1,
                                        kCutterBall, 1.5, 1.0, 10.0},
                             CutterCase{"ShrinkBoth", cutter(kCutterTorus, 4.0, 1.0), Op::Allowance, -0.25, 1,
                                        kCutterTorus, 3.75, 1.0, 9.5},
                             CutterCase{"CornerBelowZeroGivesFlat", cutter(kCutterTorus, 5.0, 2.0), Op::Corner, -10.0,
                                        0, kCutterFlat, 5.0, 0.0, 10.0},
                             CutterCase{"BallCornerDownIsTorus", cutter(kCutterBall, 3.0, 3.0), Op::Corner, -1.0, 0,
                                        kCutterTorus, 3.0, 2.0, 10.0},
                             CutterCase{"BallRadiusDownIsTorus", cutter(kCutterBall, 3.0, 3.0), Op::Radius, -1.0, 0,
                                        kCutterTorus, 2.0, 3.0, 10.0},
                             CutterCase{"TorusCornerUpToRadiusIsBall", cutter(kCutterTorus, 3.0, 1.0), Op::Corner, 2.0,
                                        0, kCutterBall, 3.0, 3.0, 10.0},
                             // A zero radius is no ball for the corner classification, but is one for the radius one.
                             CutterCase{"ZeroRadiusZeroCornerIsFlat", cutter(kCutterBall, 0.0, 0.0), Op::Corner, 0.0, 0,
                                        kCutterFlat, 0.0, 0.0, 10.0},
                             CutterCase{"ZeroRadiusRefusedIsBall", cutter(kCutterFlat, 0.0, 0.0), Op::Radius, 0.0, 0,
                                        kCutterBall, 0.0, 0.0, 10.0},
                             CutterCase{"FlatRadiusUpStaysFlat", cutter(kCutterFlat, 2.0, 0.0), Op::Radius, 1.0, 0,
                                        kCutterFlat, 3.0, 0.0, 10.0}),
                         [](const ::testing::TestParamInfo<CutterCase>& p) { return std::string(p.param.name); });

// quadCount, lowestHeight and cutter are set to non-default values beforehand, so the test shows
// that init overwrites them.
TEST(FacetModel, InitGivesTheDefaults) {
  FacetModel m;
  m.quadCount = 7;
  m.lowestHeight = 3.0;
  CutterGeometry g;
  m.cutter = &g;
  facetModelInit(&m, kFacetModelTriangles);
  EXPECT_EQ(m.kind, kFacetModelTriangles);
  EXPECT_EQ(m.cutter, nullptr);
  EXPECT_EQ(m.quadCount, 0);
  EXPECT_EQ(m.maxStep, 1.0);
  EXPECT_EQ(m.clearance, 0.008);
  EXPECT_EQ(m.lowestHeight, 0.0);
  EXPECT_EQ(m.chain, nullptr);
}

// A null model, a model with no mesh, and a model with an empty mesh all count as empty.
TEST(FacetModel, IsEmptyLooksAtModelAndChain) {
  FacetModel m;
  facetModelInit(&m, kFacetModelTriangles);
  EXPECT_EQ(facetModelIsEmpty(nullptr), 1);
  EXPECT_EQ(facetModelIsEmpty(&m), 1);  // no mesh
  TriangleMesh* mesh = triangleMeshCreate(2);
  ASSERT_NE(mesh, nullptr);
  m.mesh = mesh;
  EXPECT_EQ(facetModelIsEmpty(&m), 1);  // empty mesh
  const double t[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  ASSERT_GT(triangleMeshAppend(mesh, t), 0);
  EXPECT_EQ(facetModelIsEmpty(&m), 0);

  // The kind decides which facets count: a kind-4 record with a mesh and no quads is empty.
  m.kind = kFacetModelQuads;
  QuadFacet quads[1] = {};
  m.quads = quads;
  m.quadCount = 0;
  EXPECT_EQ(facetModelIsEmpty(&m), 1);

  // One element holding facets of its own kind makes the whole model non-empty even though the
  // model's quads are empty; switching the element to quads with no quads makes it empty again.
  FacetSubModel element;
  element.kind = kFacetModelTriangles;
  element.mesh = mesh;
  m.chain = &element;
  EXPECT_EQ(facetModelIsEmpty(&m), 0);
  element.kind = kFacetModelQuads;
  EXPECT_EQ(facetModelIsEmpty(&m), 1);
  element.quads = quads;
  element.quadCount = 1;
  EXPECT_EQ(facetModelIsEmpty(&m), 0);
  // chain is cleared before the end because element lives on the stack; the mesh was created by
  // hand and is freed by hand.
  m.chain = nullptr;
  boxedListFree(mesh);
}

// Builds an owning model with real facet data and a chain of two elements.
struct OwnedModel {
  FacetModel m;
  CutterGeometry cutterStore = cutter(kCutterTorus, 4.0, 1.0);
  OwnedModel() {
    facetModelInit(&m, kFacetModelQuads);
    m.cutter = &cutterStore;
    m.quads = tryAllocArrayZeroed<QuadFacet>(2).release();
    m.quadCount = 2;
    m.facetMax = tryAllocArrayZeroed<double>(6).release();
    m.facetMin = tryAllocArrayZeroed<double>(6).release();
    m.mesh = triangleMeshCreate(2);
    m.grid = indexGridCreate(2, 2, 4);
    m.boxTree = reinterpret_cast<BoxTree*>(&cutterStore);  // never dereferenced by the record
    // Each element is pushed at the head, so role 1 ends up first in the chain with a radius of 3
    // and role 0 second with a radius of 2.
    for (int role = 0; role < 2; ++role) {
      auto* e = new FacetSubModel;
      e->role = role;
      e->cutter = cutter(kCutterBall, 2.0 + role, 2.0 + role);
      e->next = m.chain;
      m.chain = e;
    }
  }
  // The chain is freed before the data.
  ~OwnedModel() {
    facetModelFreeChain(&m);
    facetModelFreeData(&m);
  }
};

TEST(FacetModel, CopySharesFacetDataAndOwnsCutterAndChain) {
  OwnedModel owner;
  FacetModel* copy = facetModelCopy(&owner.m);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->quads, owner.m.quads);
  EXPECT_EQ(copy->mesh, owner.m.mesh);
  EXPECT_EQ(copy->facetMax, owner.m.facetMax);
  EXPECT_EQ(copy->facetMin, owner.m.facetMin);
  EXPECT_EQ(copy->grid, owner.m.grid);
  EXPECT_EQ(copy->boxTree, owner.m.boxTree);
  ASSERT_NE(copy->cutter, owner.m.cutter);
  EXPECT_EQ(copy->cutter->radius, 4.0);

  // Chain elements are new records with the same contents in the same order.
  const FacetSubModel* a = owner.m.chain;
  const FacetSubModel* b = copy->chain;
  int n = 0;
  for (; a && b; a = a->next, b = b->next, ++n) {
    EXPECT_NE(a, b);
    EXPECT_EQ(a->role, b->role);
    EXPECT_EQ(a->cutter.radius, b->cutter.radius);
  }
  EXPECT_EQ(n, 2);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);

  // The copy's cutter goes from 4 to 3.5 and is accepted, so the result is 1; its first chain
  // element goes from 3 to 2.5 while the owner keeps 4 and 3, which shows the copy owns its own
  // cutter and chain.
  EXPECT_EQ(facetModelApplyAllowance(copy, -0.5), 1);
  EXPECT_EQ(owner.m.cutter->radius, 4.0);
  EXPECT_EQ(owner.m.chain->cutter.radius, 3.0);
  EXPECT_EQ(copy->chain->cutter.radius, 2.5);
  facetModelRelease(copy);  // leaves the owner's data alone (ASan would see a double free)
  EXPECT_EQ(facetModelIsEmpty(&owner.m), 0);
}

// Every allocation of the copy failed in turn: null, and LSan finds nothing left behind.
TEST(FacetModel, CopyFailsCleanlyAtEveryAllocation) {
  OwnedModel owner;
  int succeededAt = -1;
  // allowed is the number of allocations the budget lets through; the loop stops at the first
  // count for which the copy succeeds.
  for (int allowed = 0; allowed < 10 && succeededAt < 0; ++allowed) {
    FacetModel* copy;
    {
      // The budget lives only in this block, so the release and the next round allocate normally.
      test::AllocationBudget budget(allowed);
      copy = facetModelCopy(&owner.m);
    }
    if (copy) {
      succeededAt = allowed;
      facetModelRelease(copy);
    }
  }
  EXPECT_EQ(succeededAt, 4);  // record, cutter, two chain elements
}

}  // namespace
}  // namespace kx
