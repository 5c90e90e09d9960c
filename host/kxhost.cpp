// kxhost: a command-line host. Loads the cycle module, runs one cycle with the given arguments,
// prints every record it receives (or a summary of them) and exits with the status the module reports.
//
//   kxhost [--module PATH] [--quiet | --summary] [--obj FILE] [cycle arguments...]
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "cycle/host_abi.h"
#include "output/output_record.h"
#include "output/record_codes.h"

namespace {

// What the records of one run show: counted by --summary, drawn by --obj.
struct RunTally {
  long paths = 0;  // "3dPath" layers
  long links = 0;  // "link" layers
  long feedMoves = 0;
  long rapidMoves = 0;
  long contours = 0;  // completed auxiliary contours of event 41; two make a level
  long levelPoints = 0;
  long pathFeed = 0, pathRapid = 0;  // moves of the open "3dPath" layer
  std::map<long, long> messages;     // message id -> records
};

// The moves as polylines: a move record sets only some coordinates, the others carry over.
struct MoveTrace {
  double point[3] = {0.0, 0.0, 0.0};
  double axis[3] = {0.0, 0.0, 1.0};
  bool hasAxis = false;
  std::vector<std::array<double, 3>> vertices;  // one per move
  // Polylines of vertex indices (0-based); a new one begins where the move type changes.
  std::vector<std::vector<std::size_t>> feedLines, rapidLines;
  std::vector<std::array<double, 3>> tickTips;  // axis ticks, each from vertex tickBase[k]
  std::vector<std::size_t> tickBase;
  int lastType = -1;  // 0 rapid, 1 feed
  long feedCount = 0;
};

struct Printer {
  bool quiet = false;
  bool summary = false;
  bool primary = false;  // event 0 reaches two functions: only the first one counts it
  const char* label = "";
  std::map<int, long>* counts = nullptr;
  RunTally* tally = nullptr;
  MoveTrace* trace = nullptr;  // null without --obj
};

// Length of the axis ticks of the OBJ file, in the job's units.
constexpr double kAxisTickLength = 5.0;
// Every this many feed points gets an axis tick.
constexpr long kAxisTickEvery = 10;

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

bool isFeedMove(std::uint32_t c) { return c == kx::record_code::kFeedMove || c == kx::record_code::kFeedMoveAxis; }
bool isRapidMove(std::uint32_t c) { return c == kx::record_code::kRapid || c == kx::record_code::kRapidAxis; }

void traceMove(MoveTrace& t, const kx::OutputRecord& r, int type) {
  using R = kx::OutputRecord;
  const std::size_t setAt[3] = {R::kXSet, R::kYSet, R::kZSet}, valueAt[3] = {R::kX, R::kY, R::kZ};
  for (int c = 0; c < 3; ++c)
    if (r.u32(setAt[c])) t.point[c] = r.f64(valueAt[c]);
  if (kx::record_code::moveHasAxis(r.code())) {
    const std::size_t axisSetAt[3] = {R::kISet, R::kJSet, R::kKSet}, axisAt[3] = {R::kI, R::kJ, R::kK};
    for (int c = 0; c < 3; ++c)
      if (r.u32(axisSetAt[c])) t.axis[c] = r.f64(axisAt[c]);
    t.hasAxis = true;
  }
  const std::size_t index = t.vertices.size();
  t.vertices.push_back({t.point[0], t.point[1], t.point[2]});
  auto& lines = type == 1 ? t.feedLines : t.rapidLines;
  if (t.lastType != type) {
    lines.emplace_back();
    // The new polyline starts where the previous move ended, so the drawing has no gaps.
    if (index > 0) lines.back().push_back(index - 1);
  }
  lines.back().push_back(index);
  t.lastType = type;
  if (type == 1 && t.hasAxis && t.feedCount++ % kAxisTickEvery == 0) {
    t.tickBase.push_back(index);
    t.tickTips.push_back({t.point[0] + kAxisTickLength * t.axis[0], t.point[1] + kAxisTickLength * t.axis[1],
                          t.point[2] + kAxisTickLength * t.axis[2]});
  }
}

void tallyRecord(Printer& p, int eventId, const kx::OutputRecord& r) {
  namespace rc = kx::record_code;
  using R = kx::OutputRecord;
  RunTally& t = *p.tally;
  const std::uint32_t code = r.code();
  if (eventId == 0 && code == rc::kError && p.primary) {
    // "id,text": the leading number is the message id.
    char* rest = nullptr;
    const long id = std::strtol(r.value(), &rest, 10);
    ++t.messages[id];
    std::printf("message %ld%s%s\n", id, rest && *rest == ',' ? ": " : "", rest && *rest == ',' ? rest + 1 : "");
  } else if (eventId == 41 && rc::isPointCode(code)) {
    ++t.levelPoints;
  } else if (eventId == 41 && code == rc::kAuxContourEnd) {
    if (++t.contours % 2 == 0) {
      std::printf("level %ld: two contours, %ld points\n", t.contours / 2, t.levelPoints);
      t.levelPoints = 0;
    }
  } else if (eventId == 12 && code == rc::kLayerBegin) {
    const std::string name = r.text(R::kLayerName);
    if (name == "3dPath") {
      ++t.paths;
      t.pathFeed = t.pathRapid = 0;
    } else if (name == "link") {
      ++t.links;
    }
  } else if (eventId == 12 && code == rc::kLayerEnd && std::string(r.text(R::kLayerName)) == "3dPath") {
    std::printf("path %ld: %ld feed and %ld rapid moves\n", t.paths, t.pathFeed, t.pathRapid);
  } else if (eventId == 31 && (isFeedMove(code) || isRapidMove(code))) {
    const int type = isFeedMove(code) ? 1 : 0;
    ++(type == 1 ? t.feedMoves : t.rapidMoves);
    ++(type == 1 ? t.pathFeed : t.pathRapid);
  }
}

int receive(kx::CycleRecord*, int eventId, kx::OutputRecord* record, void* userData) {
  auto* p = static_cast<Printer*>(userData);
  if (!record) return 0;
  if (p->trace && eventId == 31 && (isFeedMove(record->code()) || isRapidMove(record->code())))
    traceMove(*p->trace, *record, isFeedMove(record->code()) ? 1 : 0);
  if (p->summary)
    tallyRecord(*p, eventId, *record);
  else if (p->quiet)
    ++(*p->counts)[eventId];
  else
    printRecord(p->label, eventId, *record);
  std::fflush(stdout);
  return 1;
}

// Records of the messages with any of the ids.
long messageCount(const RunTally& t, std::initializer_list<long> ids) {
  long n = 0;
  for (long id : ids)
    if (auto it = t.messages.find(id); it != t.messages.end()) n += it->second;
  return n;
}

// What the messages tell of the avoidance: attempts to tilt away from the holder (6011), points left as
// gaps (6007), paths cut (6012), machine-head (B/C) avoidance (7104, 7150 to 7155), and links or retracts
// without a collision-free way (5501, 5502, 6103). The host knows messages by their numbers only.
void printAvoidance(const RunTally& t) {
  std::printf("  avoidance    tries %ld, gaps %ld, stops %ld, head %ld, links %ld\n", messageCount(t, {6011}),
              messageCount(t, {6007}), messageCount(t, {6012}),
              messageCount(t, {7104, 7150, 7151, 7152, 7153, 7154, 7155}), messageCount(t, {5501, 5502, 6103}));
}

void printSummary(const RunTally& t, int status, double seconds) {
  std::printf("summary\n");
  std::printf("  paths        %ld\n", t.paths);
  std::printf("  links        %ld\n", t.links);
  std::printf("  feed moves   %ld\n", t.feedMoves);
  std::printf("  rapid moves  %ld\n", t.rapidMoves);
  std::printf("  levels       %ld\n", t.contours / 2);
  printAvoidance(t);
  std::printf("  messages    ");
  if (t.messages.empty()) std::printf(" none");
  for (const auto& [id, n] : t.messages) std::printf(" %ld x%ld", id, n);
  std::printf("\n  status       %d\n", status);
  std::printf("  wall time    %.3f s\n", seconds);
}

bool writeObj(const char* fileName, const MoveTrace& t) {
  std::FILE* f = std::fopen(fileName, "w");
  if (!f) return false;
  std::fprintf(f, "# tool path of kxhost: feed and rapid moves, tool axis ticks every %ld feed points\n",
               kAxisTickEvery);
  for (const auto& v : t.vertices) std::fprintf(f, "v %.6f %.6f %.6f\n", v[0], v[1], v[2]);
  for (const auto& v : t.tickTips) std::fprintf(f, "v %.6f %.6f %.6f\n", v[0], v[1], v[2]);
  // OBJ indices start at 1.
  auto lines = [&](const char* group, const std::vector<std::vector<std::size_t>>& polylines) {
    std::fprintf(f, "g %s\n", group);
    for (const auto& line : polylines) {
      if (line.size() < 2) continue;
      std::fprintf(f, "l");
      for (std::size_t i : line) std::fprintf(f, " %zu", i + 1);
      std::fprintf(f, "\n");
    }
  };
  lines("feed", t.feedLines);
  lines("rapid", t.rapidLines);
  std::fprintf(f, "g axis\n");
  for (std::size_t k = 0; k < t.tickTips.size(); ++k)
    std::fprintf(f, "l %zu %zu\n", t.tickBase[k] + 1, t.vertices.size() + k + 1);
  const bool ok = std::ferror(f) == 0;
  return std::fclose(f) == 0 && ok;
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
  const char* objFile = nullptr;
  bool quiet = false, summary = false;
  std::vector<char*> cycleArgs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) {
      module = argv[++i];
    } else if (std::strcmp(argv[i], "--obj") == 0 && i + 1 < argc) {
      objFile = argv[++i];
    } else if (std::strcmp(argv[i], "--quiet") == 0) {
      quiet = true;
    } else if (std::strcmp(argv[i], "--summary") == 0) {
      summary = true;
    } else if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: kxhost [--module PATH] [--quiet | --summary] [--obj FILE] [cycle arguments...]\n");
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
  RunTally tally;
  MoveTrace trace;
  MoveTrace* traceOrNull = objFile ? &trace : nullptr;
  Printer p0{quiet, summary, true, "f0", &counts, &tally, traceOrNull};
  Printer p1{quiet, summary, false, "f1", &counts, &tally, nullptr};
  Printer p2{quiet, summary, false, "f2", &counts, &tally, nullptr};
  KxHostCallbacks callbacks{receive, &p0, receive, &p1, receive, &p2};
  const auto start = std::chrono::steady_clock::now();
  kx::CycleRecord* cycle = getCycle();
  int ran = execCycle(cycle, int(cycleArgs.size()), cycleArgs.data(), &callbacks);
  int status = getSignal(cycle);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (summary)
    printSummary(tally, status, seconds);
  else if (quiet)
    for (auto& [event, n] : counts) std::printf("event %d: %ld records\n", event, n);
  if (objFile && !writeObj(objFile, trace)) std::fprintf(stderr, "kxhost: cannot write %s\n", objFile);
  std::printf("run %s, status %d\n", ran ? "done" : "refused", status);
  // The module stays loaded until exit: its static state outlives the run.
  return ran ? status : 3;
}
