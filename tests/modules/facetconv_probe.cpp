// A conversion module for the tests of the conversion call: appends its arguments as one line
// "input|tolerance|configuration|facet length|output|mode|reserved" to the file named by
// KX_PROBE_LOG and returns the number in KX_PROBE_RESULT (0 without it). Writes no facets.
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "collision/facetconv_abi.h"

extern "C" int facet_tqd_file3(const char* input, double tolerance, const char* configuration, double facetLength,
                               const char* output, int mode, int reserved) {
  static_assert(std::is_same_v<decltype(&facet_tqd_file3), KxFacetTqdFile3Fn>);
  if (const char* logName = std::getenv("KX_PROBE_LOG")) {
    if (std::FILE* log = std::fopen(logName, "a")) {
      std::fprintf(log, "%s|%.17g|%s|%.17g|%s|%d|%d\n", input, tolerance, configuration, facetLength, output, mode,
                   reserved);
      std::fclose(log);
    }
  }
  const char* result = std::getenv("KX_PROBE_RESULT");
  return result ? std::atoi(result) : 0;
}
