// kxhost: a command-line host. Loads the cycle module, runs one cycle with the given arguments,
// prints every record it receives and exits with the status the module reports.
//
//   kxhost [--module PATH] [--quiet] [cycle arguments...]
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cycle/host_abi.h"
#include "output/output_record.h"
#include "output/record_codes.h"

namespace {

struct Printer {
  bool quiet = false;
  const char* label = "";
  std::map<int, long>* counts = nullptr;
};

void printRecord(const char* label, int eventId, const kx::OutputRecord& r) {
  using R = kx::OutputRecord;
  namespace rc = kx::record_code;
  std::uint32_t code = r.code();
  std::printf("%s event %d code %u", label, eventId, code);
  if (code == rc::kComment) {
    std::printf(" text \"%s\"", r.text(R::kText));
  } else if (rc::isLayerCode(code)) {
    std::printf(" layer %u kind %u name \"%s\" label \"%s\" type \"%s\"", r.u32(R::kLayerNumber), r.u32(R::kLayerKind),
                r.text(R::kLayerName), r.text(R::kLayerLabel), r.text(R::kLayerType));
  } else if (code == rc::kJobEnd || code == rc::kAuxContourEnd) {
  } else if (rc::isMoveCode(code)) {
    std::printf(" set %u%u%u xyz %.6f %.6f %.6f", r.u32(R::kXSet), r.u32(R::kYSet), r.u32(R::kZSet), r.f64(R::kX),
                r.f64(R::kY), r.f64(R::kZ));
    if (rc::moveHasAxis(code))
      std::printf(" axis-set %u%u%u ijk %.8f %.8f %.8f", r.u32(R::kISet), r.u32(R::kJSet), r.u32(R::kKSet),
                  r.f64(R::kI), r.f64(R::kJ), r.f64(R::kK));
  } else if (code == rc::kFeed) {
    std::printf(" feed %.6f", r.f64(R::kFeed3102));
  } else if (code == rc::kFeed32) {
    std::printf(" feed %.6f", r.f64(R::kFeed4002));
  } else if (rc::isPointCode(code)) {
    std::printf(" point %.6f %.6f %.6f", r.f64(R::kPointX), r.f64(R::kPointY), r.f64(R::kPointZ));
  } else {
    std::printf(" name \"%s\" value \"%s\"", r.name(), r.value());
  }
  std::printf("\n");
}

int receive(kx::CycleRecord*, int eventId, kx::OutputRecord* record, void* userData) {
  auto* p = static_cast<Printer*>(userData);
  if (!record) return 0;
  if (p->quiet)
    ++(*p->counts)[eventId];
  else
    printRecord(p->label, eventId, *record);
  std::fflush(stdout);
  return 1;
}

std::string ownDirectory(const char* argv0) {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path = n > 0 ? std::string(buf, std::size_t(n)) : std::string(argv0);
  std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

}  // namespace

int main(int argc, char** argv) {
  std::string module;
  bool quiet = false;
  std::vector<char*> cycleArgs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) {
      module = argv[++i];
    } else if (std::strcmp(argv[i], "--quiet") == 0) {
      quiet = true;
    } else if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: kxhost [--module PATH] [--quiet] [cycle arguments...]\n");
      return 0;
    } else {
      cycleArgs.push_back(argv[i]);
    }
  }
  if (module.empty()) module = ownDirectory(argv[0]) + "/" + kx::host_abi::kModuleFileName;

  void* lib = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "kxhost: cannot load %s: %s\n", module.c_str(), dlerror());
    return 2;
  }
  auto getCycle = reinterpret_cast<KxGetCycleFn>(dlsym(lib, kx::host_abi::kGetCycleName));
  auto execCycle = reinterpret_cast<KxExecCycleFn>(dlsym(lib, kx::host_abi::kExecCycleName));
  auto getSignal = reinterpret_cast<KxGetSignalFn>(dlsym(lib, kx::host_abi::kGetSignalName));
  if (!getCycle || !execCycle || !getSignal) {
    std::fprintf(stderr, "kxhost: %s lacks the cycle entry points\n", module.c_str());
    dlclose(lib);
    return 2;
  }

  std::map<int, long> counts;
  Printer p0{quiet, "f0", &counts}, p1{quiet, "f1", &counts}, p2{quiet, "f2", &counts};
  KxHostCallbacks callbacks{receive, &p0, receive, &p1, receive, &p2};
  kx::CycleRecord* cycle = getCycle();
  int ran = execCycle(cycle, int(cycleArgs.size()), cycleArgs.data(), &callbacks);
  int status = getSignal(cycle);
  if (quiet)
    for (auto& [event, n] : counts) std::printf("event %d: %ld records\n", event, n);
  std::printf("run %s, status %d\n", ran ? "done" : "refused", status);
  // The module stays loaded until exit: its static state outlives the run.
  return ran ? status : 3;
}
