#include "facetconv/facet_converter.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "facetconv/facet_writer.h"
#include "model/surface_record_reader.h"
#include "model/tqd_tokenizer.h"

namespace kx {
namespace {

// 1 when the file opens and starts with an exchange-format header.
bool isExchangeFile(const char* name) {
  std::FILE* f = std::fopen(name, "rb");
  if (!f) return false;
  TqdFileHeader header;
  const bool ok = tqdCheckHeader(f, &header) == 1;
  std::fclose(f);
  return ok;
}

int convert(const char* input, double tolerance, double facetLength, const char* output, std::size_t maxFacets) {
  if (!(tolerance > 0.0) || !std::isfinite(tolerance) || std::isnan(facetLength)) return kFacetConvBadSurface;
  if (!input || !isExchangeFile(input)) return kFacetConvBadInput;
  if (!output || !output[0]) return kFacetConvNoOutput;
  SurfaceRecordList list;
  if (surfaceRecordListReadFile(input, &list) != 1) return kFacetConvBadInput;
  if (list.records.empty()) return kFacetConvNoFacets;
  FacetSettings settings;
  settings.tolerance = tolerance;
  settings.facetLength = facetLength;
  settings.maxFacets = maxFacets;
  // A list per surface, written one after the other: one growing list would be copied as it grows.
  std::vector<std::vector<FacetTriangle>> triangles(list.records.size());
  for (std::size_t k = 0; k < list.records.size(); ++k) {
    if (const int rc = surfaceRecordFacets(list.records[k], settings, triangles[k]); rc != kFacetConvOk) return rc;
    settings.madeBefore += triangles[k].size();
  }
  if (settings.madeBefore == 0) return kFacetConvNoFacets;
  return facetFileWriteTriangles(output, triangles);
}

}  // namespace

int facetConvertFile(const char* input, double tolerance, double facetLength, const char* output,
                     std::size_t maxFacets) {
  try {
    return convert(input, tolerance, facetLength, output, maxFacets);
  } catch (const std::bad_alloc&) {
    return kFacetConvTooMany;
  } catch (...) {
    // Nothing else is thrown below; whatever it were, it must not leave the module.
    return kFacetConvTooMany;
  }
}

}  // namespace kx
