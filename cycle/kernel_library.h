// Wrappers of the cycle kernel library, loaded at run time from the module's directory.
#pragma once

#include <cstdio>
#include <string>

#include "cycle/cycle_record.h"
#include "platform/module_library.h"

namespace kx {

// File name of the kernel library beside the module.
inline constexpr const char* kKernelLibraryName = "kxTelvan32.dll";

// Writer and dispatcher handed to the library's layer output.
using KernelTextWriter = void (*)(std::FILE* file, const char* text);
using KernelDispatcher = int (*)(CycleRecord* cycle, unsigned eventId, OutputRecord* record);

// The module's directory lives with the platform code, where the layers below can reach it.
using platform::moduleDirectory;
using platform::storeModuleDirectory;

int kernelLoad(CycleRecord* cycle);
int kernelClose(CycleRecord* cycle);

int kernelSetFP(CycleRecord* cycle, std::FILE* file);
int kernelGetFP(CycleRecord* cycle, std::FILE** file);
int kernelLayerOutput(unsigned eventId, int mode, CycleRecord* cycle, OutputRecord* record, KernelTextWriter writer,
                      KernelDispatcher dispatcher);
int kernelGetTechnology(CycleRecord* cycle, int* technology);
int kernelGetTurnMapException(CycleRecord* cycle, int* exception);
int kernelGetRedFile(CycleRecord* cycle, std::FILE** file);
int kernelSetDtoSPrecision(CycleRecord* cycle, int decimals);

}  // namespace kx
