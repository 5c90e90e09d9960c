// The elements a surface is cut into for the spatial search: patches, sub-patches of long thin
// patches, boundary spans and trim edges, each with its 3-D box.
#pragma once

#include <cstdint>

#include "model/geo_object.h"
#include "region/region_list.h"

namespace kx {

// Element kinds by index 2: -1 patch (i, j), -2 sub-patch (floor uMin, floor vMin), 0 boundary
// span along u (k, side v), 1 along v (side u, k); a trim element has (-1, -1, -1) and its edge.
inline constexpr std::int32_t kElementPatch = -1;
inline constexpr std::int32_t kElementSubPatch = -2;

// flags holds the tag: the surface tag + 1 when made by elementList, else 0.
struct SurfaceElement : ListLink<SurfaceElement> {
  void* word = nullptr;
  void*& listWord() { return word; }
  kx_S_D3* owner = nullptr;
  ContourEdge* trimEdge = nullptr;  // not owned
  std::int32_t index[3] = {-1, -1, -1};
  double rect[4] = {};  // uMin, vMin, uMax, vMax (patch and sub-patch elements)
  double box[6] = {};   // minimum corner, maximum corner
};

// Frees every element of the list. 0.
int surfaceElementListFree(SurfaceElement* list);

}  // namespace kx
