// Wrappers of the cycle kernel library, loaded at run time from the module's directory.
#pragma once

#include <cstdio>
#include <string>

#include "cycle/cycle_record.h"

namespace kx {

// File name of the kernel library beside the module.
inline constexpr const char* kKernelLibraryName = "kxTelvan32.dll";

// Writer and dispatcher handed to the library's layer output.
using KernelTextWriter = void (*)(std::FILE* file, const char* text);
using KernelDispatcher = int (*)(CycleRecord* cycle, unsigned eventId, OutputRecord* record);

// Keeps the directory of `moduleFile` (cut after its last '/' or '\'); only the first call counts.
void storeModuleDirectory(const char* moduleFile);
const std::string& moduleDirectory();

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
