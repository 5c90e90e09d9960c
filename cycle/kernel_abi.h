// Entry signatures of the cycle kernel library, shared by the module and the stand-in library.
#pragma once

#include <cstdio>

namespace kx {
struct CycleRecord;
struct OutputRecord;
}  // namespace kx

extern "C" {
// The cycle record is an opaque handle to the library; output records are read as bytes.
typedef int (*KxOpenCoreFn)(kx::CycleRecord* cycle);
typedef int (*KxCloseCoreFn)(kx::CycleRecord* cycle);
typedef int (*KxSetDLLPathFn)(kx::CycleRecord* cycle, const char* directory);
typedef int (*KxSetFPFn)(kx::CycleRecord* cycle, std::FILE* file);
typedef int (*KxGetFPFn)(kx::CycleRecord* cycle, std::FILE** file);
typedef void (*KxTextWriterFn)(std::FILE* file, const char* text);
typedef int (*KxDispatcherFn)(kx::CycleRecord* cycle, unsigned eventId, kx::OutputRecord* record);
typedef int (*KxLayerOutputFn)(unsigned eventId, int mode, kx::CycleRecord* cycle, kx::OutputRecord* record,
                               KxTextWriterFn writer, KxDispatcherFn dispatcher);
typedef int (*KxGetIntFn)(kx::CycleRecord* cycle, int* out);
typedef int (*KxGetRedFileFn)(kx::CycleRecord* cycle, std::FILE** file);
typedef int (*KxSetDtoSPrecisionFn)(kx::CycleRecord* cycle, int decimals);
}
