#include <type_traits>

#include "collision/facetconv_abi.h"
#include "facetconv/facet_converter.h"

// The configuration file's existence is the caller's check; its content, the mode and the reserved
// argument carry nothing for this converter.
extern "C" __attribute__((visibility("default"))) int facet_tqd_file3(const char* input, double tolerance,
                                                                      const char* /*configuration*/, double facetLength,
                                                                      const char* output, int /*mode*/,
                                                                      int /*reserved*/) {
  static_assert(std::is_same_v<decltype(&facet_tqd_file3), KxFacetTqdFile3Fn>);
  return kx::facetConvertFile(input, tolerance, facetLength, output);
}
