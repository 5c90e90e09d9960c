#include <type_traits>

#include "collision/facetconv_abi.h"
#include "facetconv/facet_converter.h"

// The mode argument is always the same value and carries nothing.
extern "C" __attribute__((visibility("default"))) int facet_tqd_file(const char* input, double tolerance,
                                                                     const char* output, int /*mode*/) {
  static_assert(std::is_same_v<decltype(&facet_tqd_file), KxFacetTqdFileFn>);
  return kx::facetConvertFile(input, tolerance, 0.0, output);
}
