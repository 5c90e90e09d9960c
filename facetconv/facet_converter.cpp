#include "facetconv/facet_converter.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "facetconv/facet_writer.h"
#include "geom/task_split.h"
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
  // The surfaces side by side, each as if it came first, in a list of its own; then in order, each one's
  // reach decides whether the ceiling would have stopped it behind those before. A surface that gave up
  // or ran out of memory among the others is faceted again in its place.
  const std::size_t count = list.records.size();
  std::vector<std::vector<FacetTriangle>> triangles(count);
  std::vector<int> results(count, kFacetConvGaveUp);
  std::vector<double> reach(count, 0.0);
  std::atomic<std::size_t> reachTogether{0};
  FacetSettings alone = settings;
  alone.reachAlongside = &reachTogether;
  forEachTask(static_cast<int>(count), [&](int k) {
    const auto i = static_cast<std::size_t>(k);
    try {
      results[i] = surfaceRecordFacets(list.records[i], alone, triangles[i], &reach[i]);
    } catch (...) {
      results[i] = kFacetConvGaveUp;
    }
    if (results[i] == kFacetConvGaveUp) std::vector<FacetTriangle>().swap(triangles[i]);
  });
  for (std::size_t k = 0; k < count; ++k) {
    if (results[k] == kFacetConvGaveUp) {
      results[k] = surfaceRecordFacets(list.records[k], settings, triangles[k]);
    } else if (static_cast<double>(settings.madeBefore) + reach[k] > static_cast<double>(maxFacets)) {
      return kFacetConvTooMany;
    }
    if (results[k] != kFacetConvOk) return results[k];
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
