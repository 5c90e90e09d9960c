#include <type_traits>

#include "cycle/facetconv_abi.h"
#include "facetconv/facet_copy.h"

extern "C" int facet_tqd_file3(const char* input, double tolerance, const char*, double, const char* output, int mode,
                               int) {
  static_assert(std::is_same_v<decltype(&facet_tqd_file3), KxFacetTqdFile3Fn>);
  return kxconv::copyPreparedFacetFile(input, tolerance, output, mode);
}
