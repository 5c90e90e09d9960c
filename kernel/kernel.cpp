// Stand-in cycle kernel library: holds the POF file of a run and writes one text line per record.
//
// Environment switches, read at OpenCore:
//   KX_KERNEL_TECHNOLOGY         value answered by GetTechnology (default 1)
//   KX_KERNEL_TURNMAP_EXCEPTION  value answered by GetTurnMapException (default 0)
//   KX_KERNEL_REDIRECT           a file that GetRedFile names; created anew at OpenCore
//   KX_KERNEL_LOG                a file to which every OpenCore, SetDLLPath and CloseCore call is appended
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cycle/kernel_abi.h"
#include "output/output_record.h"
#include "output/record_codes.h"

#define KX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Written by the entry points on the host's thread, one run at a time: the host never overlaps runs.
struct KernelRun {
  std::FILE* pof = nullptr;
  std::FILE* redirect = nullptr;
  int technology = 1;
  int turnMapException = 0;
  int decimals = 6;
};

KernelRun& run() {
  static KernelRun state;
  return state;
}

int envInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

void logCall(const char* what, const char* arg) {
  const char* path = std::getenv("KX_KERNEL_LOG");
  if (!path || !*path) return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, arg ? "%s %s\n" : "%s\n", what, arg);
    std::fclose(f);
  }
}

std::string num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", run().decimals, v);
  return buf;
}

// The POF line of one record: "<event>: <code>" and the decoded fields.
std::string pofLine(unsigned eventId, const kx::OutputRecord& r) {
  using R = kx::OutputRecord;
  namespace rc = kx::record_code;
  std::uint32_t code = r.code();
  char head[32];
  std::snprintf(head, sizeof head, "%u: %u", eventId, code);
  std::string s = head;
  if (code == rc::kComment) {
    s += " ";
    s += r.text(R::kText);
  } else if (rc::isLayerCode(code)) {
    s += " layer " + std::to_string(r.u32(R::kLayerNumber)) + " kind " + std::to_string(r.u32(R::kLayerKind));
    s += std::string(" name=") + r.text(R::kLayerName) + " label=" + r.text(R::kLayerLabel) +
         " type=" + r.text(R::kLayerType);
  } else if (code == rc::kJobEnd || code == rc::kAuxContourEnd) {
  } else if (rc::isMoveCode(code)) {
    s += " x" + num(r.f64(R::kX)) + " y" + num(r.f64(R::kY)) + " z" + num(r.f64(R::kZ));
    if (rc::moveHasAxis(code)) s += " i" + num(r.f64(R::kI)) + " j" + num(r.f64(R::kJ)) + " k" + num(r.f64(R::kK));
  } else if (code == rc::kFeed) {
    s += " f" + num(r.f64(R::kFeed3102));
  } else if (code == rc::kFeed32) {
    s += " f" + num(r.f64(R::kFeed4002));
  } else if (rc::isPointCode(code)) {
    s += " p" + num(r.f64(R::kPointX)) + "," + num(r.f64(R::kPointY)) + "," + num(r.f64(R::kPointZ));
  } else {
    s += std::string(" ") + r.name() + "=" + r.value();
  }
  s += "\n";
  return s;
}

}  // namespace

KX_EXPORT int OpenCore(kx::CycleRecord*) {
  logCall("OpenCore", nullptr);
  run().technology = envInt("KX_KERNEL_TECHNOLOGY", 1);
  run().turnMapException = envInt("KX_KERNEL_TURNMAP_EXCEPTION", 0);
  run().decimals = 6;
  const char* red = std::getenv("KX_KERNEL_REDIRECT");
  if (red && *red && !run().redirect) run().redirect = std::fopen(red, "wb");
  return 1;
}

KX_EXPORT int CloseCore(kx::CycleRecord*) {
  logCall("CloseCore", nullptr);
  if (run().redirect) std::fclose(run().redirect);
  run().redirect = nullptr;
  // The module owns and closes the POF file; the library only forgets it.
  run().pof = nullptr;
  return 1;
}

KX_EXPORT int SetDLLPath(kx::CycleRecord*, const char* directory) {
  logCall("SetDLLPath", directory ? directory : "");
  return 1;
}

KX_EXPORT int SetFP(kx::CycleRecord*, std::FILE* file) {
  run().pof = file;
  return 1;
}

KX_EXPORT int GetFP(kx::CycleRecord*, std::FILE** file) {
  if (file) *file = run().pof;
  return 1;
}

// Returns 0 when the line was written.
KX_EXPORT int LayerOutput(unsigned eventId, int, kx::CycleRecord*, kx::OutputRecord* record, KxTextWriterFn writer,
                          KxDispatcherFn) {
  if (!record || !writer) return 1;
  std::string line = pofLine(eventId, *record);
  writer(run().pof ? run().pof : stdout, line.c_str());
  return 0;
}

KX_EXPORT int GetTechnology(kx::CycleRecord*, int* out) {
  if (out) *out = run().technology;
  return 1;
}

KX_EXPORT int GetTurnMapException(kx::CycleRecord*, int* out) {
  if (out) *out = run().turnMapException;
  return 1;
}

KX_EXPORT int GetRedFile(kx::CycleRecord*, std::FILE** file) {
  if (file) *file = run().redirect;
  return 1;
}

KX_EXPORT int SetDtoSPrecision(kx::CycleRecord*, int decimals) {
  if (decimals >= 0 && decimals <= 12) run().decimals = decimals;
  return 1;
}
