// A conversion module for the tests of the conversion call: appends its arguments as one line
// "input|tolerance|configuration|facet length|output|mode|reserved" to the file named by
// KX_PROBE_LOG, then, with KX_PROBE_WAIT set, waits until the file it names exists, and returns the
// number in KX_PROBE_RESULT (0 without it). Writes no facets.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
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
  if (const char* go = std::getenv("KX_PROBE_WAIT")) {
    for (;;) {
      if (std::FILE* f = std::fopen(go, "r")) {
        std::fclose(f);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  const char* result = std::getenv("KX_PROBE_RESULT");
  return result ? std::atoi(result) : 0;
}
