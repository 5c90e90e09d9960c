// The module's interface to its host: the callback table the host hands to a run and the types and
// names of the four exported functions. Shared by the module, kxhost and the tests, so the three
// cannot drift apart. The cycle record is an opaque handle to the host; output records are read
// through output/output_record.h.
#pragma once

namespace kx {
struct CycleRecord;
struct OutputRecord;
}  // namespace kx

extern "C" {

// A host function: called with every record of the events it listens to. The value it returns is
// passed back to the emitter.
typedef int (*KxHostFunction)(kx::CycleRecord* cycle, int eventId, kx::OutputRecord* record, void* userData);

// Owned by the host; kept only while one run lasts. A null function leaves its events unheard.
struct KxHostCallbacks {
  KxHostFunction function0;
  void* userData0;
  KxHostFunction function1;
  void* userData1;
  KxHostFunction function2;
  void* userData2;
};

// The process's cycle record (never null).
typedef kx::CycleRecord* (*KxGetCycleFn)();
// Runs one cycle with the host's arguments (a null record means the process's own); 1 when it ran,
// 0 when it was refused (the record is already running, runs nested too deep, or the arguments are
// unusable). The outcome of a run is read with KxGetSignalFn afterwards.
typedef int (*KxExecCycleFn)(kx::CycleRecord* cycle, int argc, char** argv, KxHostCallbacks* callbacks);
// Sets the run's signal (an abort request while it runs); returns the previous signal.
typedef int (*KxSetSignalFn)(kx::CycleRecord* cycle, int signal);
// The status of the last run.
typedef int (*KxGetSignalFn)(kx::CycleRecord* cycle);

}  // extern "C"

namespace kx::host_abi {

inline constexpr const char* kGetCycleName = "kxCSgetCycle";
inline constexpr const char* kExecCycleName = "kxCSexecCycle";
inline constexpr const char* kSetSignalName = "kxCSsetSignal";
inline constexpr const char* kGetSignalName = "kxCSgetSignal";
// File name of the module, beside kxhost.
inline constexpr const char* kModuleFileName = "libkxRvt7.so";

}  // namespace kx::host_abi
