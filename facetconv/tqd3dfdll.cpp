#include <type_traits>

#include "cycle/facetconv_abi.h"
#include "facetconv/facet_copy.h"

extern "C" int facet_tqd_file(const char* input, double tolerance, const char* output, int mode) {
  static_assert(std::is_same_v<decltype(&facet_tqd_file), KxFacetTqdFileFn>);
  return kxconv::copyPreparedFacetFile(input, tolerance, output, mode);
}
