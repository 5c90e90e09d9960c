// The axial lift: how far a cutter whose reference point should sit at P, approaching along A (the
// negated tool axis), must move back up its axis so that it cuts into no facet of a model. One class
// per model kind, built on the caller's stack for one call; plain functions and dispatchers wrap them.
#pragma once

#include <cstdint>

#include "collision/cutter_geometry.h"
#include "collision/facet_model.h"
#include "collision/quad_facet.h"

namespace kx {

// Arguments shared by the lift operations: `indices` (null: every facet; `count` is then ignored)
// restricts the facets of the model itself; p is the wanted reference point, a the unit approach
// direction and startDistance how far back along a the search starts.
class CompExp5xData {
 public:
  CompExp5xData() = default;
  CompExp5xData(const CompExp5xData&) = delete;
  CompExp5xData& operator=(const CompExp5xData&) = delete;
  virtual ~CompExp5xData() = default;

  // Stores the flag and takes the cone values of the current tapered cutter; flag 0 drops the radial excess.
  virtual void setConeMode(std::int32_t flag);
  // The largest lift over the facets: 1 when a facet lifts the cutter by 1e-5 or more (lift and contact
  // point written), 0 when none does (lift 0.0); the quad side passes on a negative box-tree result.
  virtual std::int32_t liftTool(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                const double* p, const double* a, double startDistance, double* lift,
                                double* contact) = 0;
  // 1 at the first facet that lifts the cutter by at least the model's clearance (contact written), else 0.
  virtual std::int32_t liftToolOverFacets(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                          const double* p, const double* a, double startDistance, double* contact) = 0;
  // liftTool, then the same maximum over every sub-model of the chain with its own cutter.
  virtual std::int32_t liftToolWithSubModels(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                             const double* p, const double* a, double startDistance, double* lift,
                                             double* contact) = 0;

  std::int32_t coneFlag() const { return coneFlag_; }
  void setConeFlag(std::int32_t flag) { coneFlag_ = flag; }
  // r0, r1, h0, h1 of the cone section above the cutter, then its radial excess beyond the radius.
  const double* coneValues() const { return coneValues_; }

 protected:
  void storeStart(const double* p, const double* a, double startDistance);

  double base_[3] = {0.0, 0.0, 0.0};  // B = P - L A
  double startDistance_ = 100.0;
  double approach_[3] = {0.0, 0.0, -1.0};
  std::int32_t coneFlag_ = 0;
  double coneValues_[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  std::int32_t reserved_ = 0;
};

// Quad models: each quad (p0, p1, p2, p3) is the triangles (p0, p1, p2) and (p0, p2, p3).
class CompExp5xData_q final : public CompExp5xData {
 public:
  std::int32_t liftTool(const FacetModel* model, const std::int32_t* indices, std::int32_t count, const double* p,
                        const double* a, double startDistance, double* lift, double* contact) override;
  std::int32_t liftToolOverFacets(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                  const double* p, const double* a, double startDistance, double* contact) override;
  std::int32_t liftToolWithSubModels(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                     const double* p, const double* a, double startDistance, double* lift,
                                     double* contact) override;
  // Height of the cutter against one quad from the stored base point and direction: 0 no contact, 1 an
  // edge or vertex, 2 a face interior. `height` starts at -L and holds the best height on contact.
  std::int32_t quadFacetLift(const CutterGeometry* cutter, const QuadFacet& facet, double* height,
                             double* contact) const;
};

// Triangle models (facets in the model's mesh).
class CompExp5xData_t final : public CompExp5xData {
 public:
  std::int32_t liftTool(const FacetModel* model, const std::int32_t* indices, std::int32_t count, const double* p,
                        const double* a, double startDistance, double* lift, double* contact) override;
  std::int32_t liftToolOverFacets(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                  const double* p, const double* a, double startDistance, double* contact) override;
  std::int32_t liftToolWithSubModels(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                     const double* p, const double* a, double startDistance, double* lift,
                                     double* contact) override;
  // As quadFacetLift for one triangle of nine doubles.
  std::int32_t triangleFacetLift(const CutterGeometry* cutter, const double* triangle, double* height,
                                 double* contact) const;
};

// One object on the stack, one operation.
std::int32_t quadModelLift(const FacetModel* model, const std::int32_t* indices, std::int32_t count, const double* p,
                           const double* a, double startDistance, double* lift, double* contact);
std::int32_t quadModelLiftOverFacets(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                     const double* p, const double* a, double startDistance, double* contact);
std::int32_t quadModelLiftWithSubModels(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                        const double* p, const double* a, double startDistance, double* lift,
                                        double* contact);
std::int32_t triModelLift(const FacetModel* model, const std::int32_t* indices, std::int32_t count, const double* p,
                          const double* a, double startDistance, double* lift, double* contact);
std::int32_t triModelLiftOverFacets(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                    const double* p, const double* a, double startDistance, double* contact);
std::int32_t triModelLiftWithSubModels(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                       const double* p, const double* a, double startDistance, double* lift,
                                       double* contact);

// Dispatch by the model's kind: 3 the triangle side, any other the quad side; the variant with
// sub-models when the model has a chain.
std::int32_t modelToolLift(const FacetModel* model, const std::int32_t* indices, std::int32_t count, const double* p,
                           const double* a, double startDistance, double* lift, double* contact);
std::int32_t modelToolLiftOverFacets(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                     const double* p, const double* a, double startDistance, double* contact);
// The cone flag is stored in the object before the lift (only the quad side has a cone section).
std::int32_t modelToolLiftWithCone(const FacetModel* model, const std::int32_t* indices, std::int32_t count,
                                   const double* p, const double* a, double startDistance, std::int32_t coneFlag,
                                   double* lift, double* contact);

// Branches of the lift that no setting of the system selects. Process-wide; written only by tests
// before a lift runs, read-only while lifts run.
struct AxialLiftSwitches {
  std::int32_t boxTreeCandidates = 0;  // quad side: candidates from the model's built box tree
  std::int32_t capHeights = 0;         // a facet height above 0.1 takes the previous candidate's
  double allowanceQuad = 0.0;          // subtracted from each height before the lift is formed
  double allowanceTri = 0.0;
  std::int32_t raiseEarlyStop = 0;       // quad side: each new best lift raises the early stop
  double overFacetsThresholdQuad = 0.0;  // quad side: replaces the clearance of the test when above 1e-5
};
AxialLiftSwitches& axialLiftSwitches();

}  // namespace kx
