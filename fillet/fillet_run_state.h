// The objects of one fillet computation: created by the driver's steps, freed on every exit.
#pragma once

#include <memory>

#include "collision/facet_model.h"
#include "collision/radial_grid.h"
#include "fillet/edge_curves.h"
#include "fillet/plane_axis.h"
#include "fillet/platform_surface.h"
#include "geom/curve_list.h"
#include "geom/polyline3d.h"

namespace kx {

// A model that loaded facets of its own: its facet data, then the record.
struct OwnFacetModelDeleter {
  void operator()(FacetModel* m) const;
};
using OwnFacetModelPtr = std::unique_ptr<FacetModel, OwnFacetModelDeleter>;

// The planes of the first hub level and the first shroud level of a complete run: the paths between them take
// their side angle from the nearer one.
struct LevelPlanes {
  Plane hub;
  Plane shroud;
};

// Written only by the driver and its set-up steps, on the host's thread; the parallel regions inside
// the steps only read it. Every member is null between runs.
struct FilletRunState {
  PlatformPtr hubPlatform;
  PlatformPtr shroudPlatform;           // complete runs only
  OwnFacetModelPtr bladeModel;          // the blade in the calculation frame
  OwnFacetModelPtr bladeModelLocal;     // the blade in the hub platform's frame
  OwnFacetModelPtr contactModel;        // the profile file as thin facets (contact mode)
  OwnFacetModelPtr platformFacetModel;  // the hub's facets (contact mode)
  RadialBucketGridPtr bladeBuckets;     // over bladeModelLocal
  CurveListPtr offsetCurves;            // capacity 1000
  CurveListPtr paths;                   // capacity 1000
  PolylineListPtr edgeCurves;
  PolylineListPtr autoEdges;                 // the blade's edge curves as first made from its surfaces
  PolylineListPtr workEdges;                 // a deep copy of edgeCurves, replaced during the run
  PolylinePtr contactGuide;                  // first profile of the profile file (contact mode)
  std::unique_ptr<LevelPlanes> levelPlanes;  // complete runs, from the level builder
  std::unique_ptr<EdgeLays> edgeLays;        // the edge curves laid on the blade so far
};
// The run's state: taken here only by the driver, which hands it to every step, and by the freeing.
FilletRunState& filletRunState();

// Frees the part model's facet data, then every object of the run state that is present, in the
// order the objects depend on each other, and last the tool-assembly collision model. Safe with any
// subset present.
void bladeFilletFreeState(FacetModel* partModel);

}  // namespace kx
