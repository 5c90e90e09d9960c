// The computation step of the fillet cycle: configuration, output wiring, job header, computation and
// job end; and the call of the outside facet-conversion module.
#pragma once

#include <cstddef>

namespace kx {

// Result of a conversion whose module has no entry of that name.
inline constexpr int kFacetConvNoEntry = -2;

// The computation's result: 1 success, -1 failed set-up or the loader's code, -2 holder collision or stop.
int bladeFilletRun();
// Unit factor and scaling, the collision-check keywords, the message level, the mirror transform and the
// run settings, then the calc scale. 0.
int readCycleConfiguration();
// Converts an exchange-format file into a facet file through the first conversion module, loaded from
// moduleDir for this call only. 0 success, -1 when the module does not load or its path does not fit,
// kFacetConvNoEntry without its entry, else the module's result; every failure sends a message. An
// empty directory, or one beginning with a blank, means this module's own directory.
int convertTqdToFacetFile(const char* input, const char* output, const char* moduleDir, double tolerance);
// Converts into "extra.3df" of the temporary directory, whose name goes into "*EXTRA_3DF": 1, or -1 on
// failure (also when the name does not fit its field).
int convertExtraFacetFile(const char* exchangeFile, double tolerance);
// "*TMP_DIR", a "/" unless it is empty or ends in a separator, and the file name, into out (size bytes):
// 1, or 0 when it does not fit (out then empty).
int tempDirFilePath(const char* fileName, char* out, std::size_t size);

}  // namespace kx
