// The core of both conversion modules: every surface of an exchange file as facets in a binary
// facet file of format 1.0, in the input's coordinates.
#pragma once

#include <cstddef>

#include "facetconv/surface_facets.h"

namespace kx {

// Converts `input` into `output`. tolerance: the largest distance of the surface from its facets,
// and the size below which trimmed facets are no longer cut (positive and finite); facetLength: the
// longest facet edge when above 0 (not a number is refused). The kFacetConv* results:
// kFacetConvOk; kFacetConvBadInput (input unreadable, not an exchange file, trim loops that give no
// region); kFacetConvNoFacets (no surface, or nothing inside the trims); kFacetConvBadSurface
// (a surface that cannot be evaluated, or a bad tolerance or facet length); kFacetConvTooMany (more
// than maxFacets, or no memory); kFacetConvNoOutput. Only a success writes the output file.
int facetConvertFile(const char* input, double tolerance, double facetLength, const char* output,
                     std::size_t maxFacets = kFacetConvMaxFacets);

}  // namespace kx
