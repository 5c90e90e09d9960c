// The collision services the holder check, the avoidance and the path emission call, reached through
// one table so that tests can answer in place of the tool-assembly model. The table defaults to the
// collision layer's own functions.
#pragma once

#include <cstdint>

namespace kx {

struct HolderHit;

struct AssemblyChecks {
  int (*checkToolAssembly)(const double p[3], const double axis[3], int* hitTriangle);
  int (*checkWithContact)(const double p[3], const double axis[3], double contact[3], HolderHit* hit,
                          std::int64_t index);
  int (*avoidByTilt)(const double p[3], double axis[3], int allowTilt, int mode, HolderHit* hit, std::int64_t index);
  int (*checkTranslated)(const double p[3], int full, int* hitClass);
  int (*findFreeHeight)(const double p[3], double* dz);
  int (*toolLengthRecord)(const double p[3], const double axis[3], int hitClass, int code);
};

// The collision layer's functions.
AssemblyChecks defaultAssemblyChecks();

}  // namespace kx
