// Writing facets as a binary facet file of format 1.0: the whole file goes to a temporary name
// beside the output and is renamed at the end, so a failed write leaves no partial output.
#pragma once

#include <vector>

#include "facetconv/surface_facets.h"

namespace kx {

// Each triangle a record (p0, p1, p2, p2), attribute 0, the lists one after the other; the header with
// the triangles' box, the box again as the second box, its centre and the identity matrix. kFacetConvOk,
// or kFacetConvNoOutput when the file could not be written (nothing is then left under either name).
int facetFileWriteTriangles(const char* fileName, const std::vector<std::vector<FacetTriangle>>& lists);

}  // namespace kx
