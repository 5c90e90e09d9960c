// The stand-in conversion: the "converted" file is a prepared facet file, named by the environment
// variable KX_FACETCONV_SOURCE, copied to the output name. The call is recorded in KX_FACETCONV_LOG
// (when set) as one line "input|tolerance|output|mode".
#pragma once

#include <cstdio>
#include <cstdlib>

namespace kxconv {

inline int copyPreparedFacetFile(const char* input, double tolerance, const char* output, int mode) {
  if (const char* logName = std::getenv("KX_FACETCONV_LOG")) {
    if (std::FILE* log = std::fopen(logName, "a")) {
      std::fprintf(log, "%s|%g|%s|%d\n", input ? input : "", tolerance, output ? output : "", mode);
      std::fclose(log);
    }
  }
  const char* source = std::getenv("KX_FACETCONV_SOURCE");
  if (!source || !output) return 1;
  std::FILE* in = std::fopen(source, "rb");
  if (!in) return 2;
  std::FILE* out = std::fopen(output, "wb");
  if (!out) {
    std::fclose(in);
    return 3;
  }
  char buffer[4096];
  std::size_t n;
  int result = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
    if (std::fwrite(buffer, 1, n, out) != n) result = 4;
  std::fclose(in);
  if (std::fclose(out) != 0) result = 4;
  return result;
}

}  // namespace kxconv
