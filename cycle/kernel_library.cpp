/*
 * Loads the cycle kernel library from the module's directory once, shares its handle among cycle
 * records through a use count, and forwards each wrapper call to an entry point looked up when the
 * library was loaded. kernelLoad must come first for a record: it sets cycle->kernelModule, which
 * every wrapper checks before calling anything. kernelClose drops the record's share, and the last
 * share unloads the library and clears the entry table. Wrappers return -6 when the record has no
 * library, -3 when the entry was not found, and otherwise the entry's own result.
 */
#include "cycle/kernel_library.h"

#include "cycle/kernel_abi.h"
#include "platform/platform.h"

namespace kx {

namespace {

// The handle and its use count, written by the run set-up and end on the host's thread (runs never
// overlap). Not used in parallel loops.
struct KernelState {
  void* handle = nullptr;
  // Counts kernelLoad calls that found a handle and have not yet been matched by kernelClose.
  int useCount = 0;
};

// Built on first use: the attach step may run before this file's globals are constructed.
KernelState& kernelState() {
  static KernelState state;
  return state;
}

// Entry points, looked up once per load.
struct KernelEntries {
  // An entry the library lacks stays null, and its wrapper then returns -3 instead of calling it.
  KxOpenCoreFn openCore = nullptr;
  KxCloseCoreFn closeCore = nullptr;
  KxSetDLLPathFn setDllPath = nullptr;
  KxSetFPFn setFP = nullptr;
  KxGetFPFn getFP = nullptr;
  KxLayerOutputFn layerOutput = nullptr;
  KxGetIntFn getTechnology = nullptr;
  KxGetIntFn getTurnMapException = nullptr;
  KxGetRedFileFn getRedFile = nullptr;
  KxSetDtoSPrecisionFn setDtoSPrecision = nullptr;
} g_entries;

template <class Fn>
Fn entry(void* lib, const char* name) {
  // The cast assumes the symbol has the signature declared in kernel_abi.h.
  return reinterpret_cast<Fn>(platform::librarySymbol(lib, name));
}

// Called only when a handle is first loaded, so a record that loads later reuses the entries
// already found.
void lookUpEntries(void* lib) {
  g_entries.openCore = entry<KxOpenCoreFn>(lib, "OpenCore");
  g_entries.closeCore = entry<KxCloseCoreFn>(lib, "CloseCore");
  g_entries.setDllPath = entry<KxSetDLLPathFn>(lib, "SetDLLPath");
  g_entries.setFP = entry<KxSetFPFn>(lib, "SetFP");
  g_entries.getFP = entry<KxGetFPFn>(lib, "GetFP");
  g_entries.layerOutput = entry<KxLayerOutputFn>(lib, "LayerOutput");
  g_entries.getTechnology = entry<KxGetIntFn>(lib, "GetTechnology");
  g_entries.getTurnMapException = entry<KxGetIntFn>(lib, "GetTurnMapException");
  g_entries.getRedFile = entry<KxGetRedFileFn>(lib, "GetRedFile");
  g_entries.setDtoSPrecision = entry<KxSetDtoSPrecisionFn>(lib, "SetDtoSPrecision");
}

constexpr int kNoLibrary = -6;
constexpr int kNoEntry = -3;

// -6 without a library, -3 when the entry is missing, else 0 (go on).
template <class Fn>
int check(CycleRecord* cycle, Fn fn) {
  // The library test comes first, so a record that was never loaded gets -6 even when the entry
  // exists.
  if (!cycle || !cycle->kernelModule) return kNoLibrary;
  return fn ? 0 : kNoEntry;
}

}  // namespace

int kernelLoad(CycleRecord* cycle) {
  // A record that already holds a module returns 0 without a second OpenCore or a second count, so
  // a repeated load cannot unbalance the count.
  if (!cycle || cycle->kernelModule) return 0;
  std::string path = moduleDirectory() + kKernelLibraryName;
  void* handle = kernelState().handle;
  if (!handle) {
    handle = platform::libraryLoad(path.c_str());
    if (handle) {
      kernelState().handle = handle;
      lookUpEntries(handle);
    }
  }
  // Set even when loading failed (null), so the wrappers report -6 for this record.
  cycle->kernelModule = handle;
  if (!handle) return kNoLibrary;
  // The count rises before OpenCore runs, so a record whose OpenCore fails still needs kernelClose
  // to give its share back.
  ++kernelState().useCount;
  int r = g_entries.openCore ? g_entries.openCore(cycle) : kNoEntry;
  // SetDLLPath is called whatever OpenCore returned.
  if (g_entries.setDllPath) g_entries.setDllPath(cycle, moduleDirectory().c_str());
  return r;
}

int kernelClose(CycleRecord* cycle) {
  if (!cycle) return kNoLibrary;
  // The share below is released even when CloseCore is missing or fails; only its result is
  // returned.
  int r = check(cycle, g_entries.closeCore);
  if (r == 0) r = g_entries.closeCore(cycle);
  // Two loaded records give a count of 2: the first close leaves 1 and the library stays, the
  // second reaches 0, frees it and clears the entries so no stale pointer is called.
  if (cycle->kernelModule && cycle->kernelModule == kernelState().handle) {
    if (--kernelState().useCount <= 0) {
      kernelState().useCount = 0;
      platform::libraryFree(kernelState().handle);
      kernelState().handle = nullptr;
      g_entries = KernelEntries{};
    }
  }
  // Cleared, so a second close of the same record returns -6 and does not lower the count again.
  cycle->kernelModule = nullptr;
  return r;
}

int kernelSetFP(CycleRecord* cycle, std::FILE* file) {
  int r = check(cycle, g_entries.setFP);
  return r ? r : g_entries.setFP(cycle, file);
}

int kernelGetFP(CycleRecord* cycle, std::FILE** file) {
  // Nulled before the check, so the caller sees null when the wrapper returns -6 or -3.
  if (file) *file = nullptr;
  int r = check(cycle, g_entries.getFP);
  return r ? r : g_entries.getFP(cycle, file);
}

int kernelLayerOutput(unsigned eventId, int mode, CycleRecord* cycle, OutputRecord* record, KernelTextWriter writer,
                      KernelDispatcher dispatcher) {
  int r = check(cycle, g_entries.layerOutput);
  if (r) return r;
  return g_entries.layerOutput(eventId, mode, cycle, record, writer, dispatcher);
}

int kernelGetTechnology(CycleRecord* cycle, int* technology) {
  // Without library or entry the caller still reads 1.
  if (technology) *technology = 1;
  int r = check(cycle, g_entries.getTechnology);
  return r ? r : g_entries.getTechnology(cycle, technology);
}

int kernelGetTurnMapException(CycleRecord* cycle, int* exception) {
  // Without library or entry the caller still reads 0.
  if (exception) *exception = 0;
  int r = check(cycle, g_entries.getTurnMapException);
  return r ? r : g_entries.getTurnMapException(cycle, exception);
}

int kernelGetRedFile(CycleRecord* cycle, std::FILE** file) {
  if (file) *file = nullptr;
  int r = check(cycle, g_entries.getRedFile);
  return r ? r : g_entries.getRedFile(cycle, file);
}

int kernelSetDtoSPrecision(CycleRecord* cycle, int decimals) {
  int r = check(cycle, g_entries.setDtoSPrecision);
  return r ? r : g_entries.setDtoSPrecision(cycle, decimals);
}

}  // namespace kx
