// The sample job run through the module as a host runs it, for the end-to-end suites: the records of a
// run decoded into moves, the job's triangles and holder as the generator gives them, and job variants.
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "examples/generator/sector_job.h"
#include "output/output_record.h"
#include "output/record_codes.h"
#include "tests/collision/brute_force_check.h"
#include "tests/host/host_driver.h"

namespace kx::testing {

struct Recorded {
  int eventId;
  OutputRecord record;
};

// A move as the host draws it: a record sets only some coordinates, the others carry over.
struct Move {
  bool feed = false;
  double tip[3] = {0.0, 0.0, 0.0};  // the output point: the tool tip
  double axis[3] = {0.0, 0.0, 1.0};
  int path = -1;     // index of the "3dPath" layer it belongs to, -1 outside one
  int edgeFeed = 0;  // the edge feed in force ("aliasUse"): 1 leading-edge, 2 trailing-edge, 0 any other
};

struct JobRun {
  std::vector<Recorded> records;  // function 0's, in order
  std::vector<Move> moves;
  int paths = 0;
  int links = 0;
  int contours = 0;  // auxiliary contours: two make a level
  std::map<long, long> messages;
  int status = -1;
  bool has(long id) const { return messages.count(id) > 0; }
};

// What the host's record function collects; with stopAtContour above 0 it asks the run to stop (signal 100)
// when that auxiliary contour ends.
struct Sink {
  std::vector<Recorded>* records = nullptr;
  KxSetSignalFn setSignal = nullptr;
  int stopAtContour = 0;
  int contours = 0;
};

inline int keep(CycleRecord*, int eventId, OutputRecord* record, void* user) {
  Sink& sink = *static_cast<Sink*>(user);
  sink.records->push_back({eventId, *record});
  if (eventId == 41 && record->code() == record_code::kAuxContourEnd && ++sink.contours == sink.stopAtContour)
    sink.setSignal(nullptr, 100);
  return 1;
}

// A copy of the module and the libraries it loads from its folder, in a folder of its own: a fresh
// process state for the test whatever ran before it in this process.
class Host {
 public:
  explicit Host(const fs::path& dir) {
    const fs::path own = dir / "module";
    fs::create_directory(own);
    for (const char* file : {host_abi::kModuleFileName, "kxTelvan32.dll", "tqd3dfdll.dll", "tqd3dfmt.dll"})
      fs::copy_file(fs::path(KX_OUT_DIR) / file, own / file);
    module_ = std::make_unique<Module>((own / host_abi::kModuleFileName).string());
  }
  bool ok() const { return module_->ok(); }

  JobRun run(const std::string& job, int threads, int stopAtContour = 0) {
    JobRun r;
    Sink sink{&r.records, module_->setSignal, stopAtContour};
    KxHostCallbacks cb{keep, &sink, nullptr, nullptr, nullptr, nullptr};
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    EXPECT_EQ(module_->run({"-s" + job}, &cb), 1);
    omp_set_num_threads(before);
    r.status = module_->getSignal(nullptr);
    if (stopAtContour > 0) module_->setSignal(nullptr, 0);  // the next run starts unstopped
    decode(r);
    return r;
  }

 private:
  void decode(JobRun& r) {
    using R = OutputRecord;
    bool inPath = false;
    for (const Recorded& c : r.records) {
      const std::uint32_t code = c.record.code();
      if (c.eventId == 0 && code == record_code::kError) {
        ++r.messages[std::strtol(c.record.value(), nullptr, 10)];
      } else if (c.eventId == 10 && code == record_code::kParameter && std::strcmp(c.record.name(), "aliasUse") == 0) {
        // Only the feed aliases ("FX", "FZ", "...Feedrate") change the feed; the spindle's leave it.
        const std::string alias = c.record.value();
        const std::string suffix = "Feedrate";
        const bool feed =
            alias == "FX" || alias == "FZ" ||
            (alias.size() > suffix.size() && alias.compare(alias.size() - suffix.size(), suffix.size(), suffix) == 0);
        if (feed) carried_.edgeFeed = alias == "leadingEdgeFeedrate" ? 1 : alias == "trailingEdgeFeedrate" ? 2 : 0;
      } else if (c.eventId == 41 && code == record_code::kAuxContourEnd) {
        ++r.contours;
      } else if (c.eventId == 12 && (code == record_code::kLayerBegin || code == record_code::kLayerEnd)) {
        const std::string name = c.record.text(R::kLayerName);
        if (name == "3dPath") {
          inPath = code == record_code::kLayerBegin;
          if (inPath) ++r.paths;
        }
        if (name == "link" && code == record_code::kLayerBegin) ++r.links;
      } else if (c.eventId == 31 && record_code::isMoveCode(code)) {
        const std::size_t setAt[3] = {R::kXSet, R::kYSet, R::kZSet}, at[3] = {R::kX, R::kY, R::kZ};
        for (int k = 0; k < 3; ++k)
          if (c.record.u32(setAt[k])) carried_.tip[k] = c.record.f64(at[k]);
        if (record_code::moveHasAxis(code)) {
          const std::size_t axisSetAt[3] = {R::kISet, R::kJSet, R::kKSet}, axisAt[3] = {R::kI, R::kJ, R::kK};
          for (int k = 0; k < 3; ++k)
            if (c.record.u32(axisSetAt[k])) carried_.axis[k] = c.record.f64(axisAt[k]);
        }
        carried_.feed = code == record_code::kFeedMove || code == record_code::kFeedMoveAxis;
        carried_.path = inPath ? r.paths - 1 : -1;
        r.moves.push_back(carried_);
      }
    }
  }

  std::unique_ptr<Module> module_;
  Move carried_;  // the host's drawing state runs on from one run to the next
};

// The triangles of a binary STL file.
inline std::vector<Triangle9> readStl(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Triangle9> tris;
  if (bytes.size() < 84) return tris;
  std::uint32_t count = 0;
  std::memcpy(&count, bytes.data() + 80, 4);
  for (std::uint32_t i = 0; i < count && 84 + 50 * (i + 1) <= bytes.size(); ++i) {
    Triangle9 t;
    for (int k = 0; k < 9; ++k) {
      float f;
      std::memcpy(&f, bytes.data() + 84 + 50 * i + 12 + 4 * k, 4);
      t[static_cast<std::size_t>(k)] = static_cast<double>(f);
    }
    tris.push_back(t);
  }
  return tris;
}

// The part and its neighbours in a geometry folder, as the generator wrote them.
inline std::vector<Triangle9> partAndNeighbours(const fs::path& folder) {
  std::vector<Triangle9> tris = readStl(folder / sector_job::kPartStlFile);
  const std::vector<Triangle9> more = readStl(folder / sector_job::kNeighboursStlFile);
  tris.insert(tris.end(), more.begin(), more.end());
  return tris;
}

// The part and its neighbours as the generator wrote them.
inline const std::vector<Triangle9>& jobTriangles(const fs::path& dir) {
  static std::vector<Triangle9> tris;
  if (tris.empty()) tris = partAndNeighbours(dir / sector_job::kFolder);
  return tris;
}

// The holder from tool data as the generator's table gives it: section 2 above the cutter's stick-out,
// section 1 above it.
inline std::vector<RoundSection> holderSections(double totalLength, double diameter1, double diameter2) {
  return {{totalLength, totalLength + sector_job::kJob.length2, 0.5 * diameter2},
          {totalLength + sector_job::kJob.length2, totalLength + sector_job::kJob.length2 + sector_job::kJob.length1,
           0.5 * diameter1}};
}

inline void ballCentre(const Move& m, double c[3]) {
  for (int k = 0; k < 3; ++k) c[k] = m.tip[k] + sector_job::kJob.toolRadius * m.axis[k];
}

// A job file with keywords replaced, or added at the end when the file lacks them.
inline void writeVariant(const fs::path& dir, const std::string& from, const std::string& to,
                         const std::map<std::string, std::string>& keywords) {
  std::ifstream in(dir / from);
  std::ofstream out(dir / to);
  std::map<std::string, std::string> left = keywords;
  for (std::string line; std::getline(in, line);) {
    const std::string word = line.substr(0, line.find(' '));
    if (const auto k = left.find(word); k != left.end()) {
      line = k->first + " " + k->second;
      left.erase(k);
    }
    out << line << "\n";
  }
  for (const auto& [keyword, value] : left) out << keyword << " " << value << "\n";
}

// The moves of each "3dPath" layer that lie on the fillet: the approach and retract moves along the
// layer's end axes are left out.
inline std::vector<std::size_t> filletPoints(const JobRun& r) {
  std::vector<std::size_t> out;
  const auto alongAxis = [&](std::size_t from, std::size_t to) {
    const Move& a = r.moves[from];
    const Move& b = r.moves[to];
    double d[3], axisMoved = 0.0;
    for (int k = 0; k < 3; ++k) {
      d[k] = b.tip[k] - a.tip[k];
      axisMoved = std::max(axisMoved, std::fabs(b.axis[k] - a.axis[k]));
    }
    const double along = d[0] * a.axis[0] + d[1] * a.axis[1] + d[2] * a.axis[2];
    const double len = std::hypot(d[0], d[1], d[2]);
    return axisMoved < 1e-6 && len > 1e-6 && std::fabs(std::fabs(along) - len) < 1e-6 * len + 1e-9;
  };
  for (int path = 0; path < r.paths; ++path) {
    std::vector<std::size_t> layer;
    for (std::size_t i = 0; i < r.moves.size(); ++i)
      if (r.moves[i].path == path && r.moves[i].feed) layer.push_back(i);
    std::size_t first = 0, last = layer.size();
    while (first + 1 < last && alongAxis(layer[first], layer[first + 1])) ++first;
    while (last > first + 1 && alongAxis(layer[last - 2], layer[last - 1])) --last;
    out.insert(out.end(), layer.begin() + static_cast<std::ptrdiff_t>(first),
               layer.begin() + static_cast<std::ptrdiff_t>(last));
  }
  return out;
}

// A tool position to check: the ball centre and the axis, and where it comes from.
struct Probe {
  double centre[3];
  double axis[3];
  std::size_t move;  // the move it lies on (sampled points: the move it leads to)
};

// Every emitted position, and points along every move from the one before at most sampleStep apart
// (the centre and the axis interpolated, the axis made unit again).
inline std::vector<Probe> probes(const JobRun& r, double sampleStep = 0.5 * sector_job::kJob.toolRadius) {
  std::vector<Probe> out;
  for (std::size_t i = 0; i < r.moves.size(); ++i) {
    Probe p{};
    ballCentre(r.moves[i], p.centre);
    std::copy(r.moves[i].axis, r.moves[i].axis + 3, p.axis);
    p.move = i;
    if (i > 0) {
      double c0[3];
      ballCentre(r.moves[i - 1], c0);
      const double len = std::hypot(p.centre[0] - c0[0], p.centre[1] - c0[1], p.centre[2] - c0[2]);
      const int n = static_cast<int>(std::ceil(len / sampleStep));
      for (int k = 1; k < n; ++k) {
        const double t = double(k) / n;
        Probe q{};
        q.move = i;
        for (int c = 0; c < 3; ++c) {
          q.centre[c] = c0[c] + t * (p.centre[c] - c0[c]);
          q.axis[c] = r.moves[i - 1].axis[c] + t * (p.axis[c] - r.moves[i - 1].axis[c]);
        }
        const double a = std::hypot(q.axis[0], q.axis[1], q.axis[2]);
        for (double& c : q.axis) c /= a;
        out.push_back(q);
      }
    }
    out.push_back(p);
  }
  return out;
}

// The ball against the part and its neighbours of a geometry folder, as the generator wrote them, at every position
// and along every move (every quarter radius): the count of positions deeper into them than tol, the first five
// reported as failures.
inline int gougesAlongMoves(const JobRun& r, const fs::path& geometry, double tol) {
  constexpr double kR = sector_job::kJob.toolRadius;
  const std::vector<Triangle9> tris = partAndNeighbours(geometry);
  const std::vector<Probe> all = probes(r, 0.25 * kR);
  std::vector<double> clear(all.size());
#pragma omp parallel for schedule(dynamic, 16)
  for (std::size_t i = 0; i < all.size(); ++i) clear[i] = nearestTriangleDistance(tris, all[i].centre, kR + 1.0);
  int gouges = 0;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (clear[i] < kR - tol && ++gouges <= 5)
      ADD_FAILURE() << "gouge: move " << all[i].move << " path " << r.moves[all[i].move].path << " centre ("
                    << all[i].centre[0] << ", " << all[i].centre[1] << ", " << all[i].centre[2] << ") distance "
                    << clear[i];
  return gouges;
}

inline bool sameRecords(const JobRun& a, const JobRun& b, std::string& where) {
  if (a.records.size() != b.records.size()) {
    where = "record counts " + std::to_string(a.records.size()) + " and " + std::to_string(b.records.size());
    return false;
  }
  for (std::size_t k = 0; k < a.records.size(); ++k)
    if (a.records[k].eventId != b.records[k].eventId ||
        std::memcmp(a.records[k].record.bytes, b.records[k].record.bytes, OutputRecord::kSize) != 0) {
      where = "record " + std::to_string(k);
      return false;
    }
  return true;
}

// The generator's variants the host suites run end to end: the twisted blade, its STL files as coarse as the
// suites' checks allow.
inline constexpr double kVariantChordError = 0.01;
inline sector_job::JobTable twistedBlade(sector_job::JobTable t = sector_job::kJob) {
  t.bladeShape = sector_job::BladeShape::kTwisted;
  t.chordError = kVariantChordError;
  return t;
}
// The twisted blade over the hub, its file written in the order given; on the twisted ruled hub the blade's root lies
// below the hub along the whole section.
inline sector_job::JobTable twistedOnHub(sector_job::HubShape hub, int order = 0) {
  sector_job::JobTable t = twistedBlade();
  t.hubShape = hub;
  t.ruledOrder = order;
  if (hub == sector_job::HubShape::kTwistedRuled) t.bladeRootX = 80.0;
  return t;
}
// A shroud over the passage: the blade reaches past it, the levels a few steps apart.
inline sector_job::JobTable withShroud(sector_job::JobTable t, sector_job::ShroudShape shroud, double x) {
  t.shroudShape = shroud;
  t.shroudX = x;
  t.bladeTipX = x + 35.0;
  return t;
}

// The sanitizer build runs a job many times slower: a suite keeps to a few jobs there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// *PRECISION of the committed jobs: the tolerance of every resampling on the way into the paths.
inline constexpr double kPrecision = 0.01;

// A parameterised test in a scratch folder of its own.
template <class Case>
class ScratchFolderTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { fs::current_path(dir_.path); }
  TempDir dir_;
};

// A test in a scratch folder that holds the sample job.
class SampleJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::current_path(dir_.path);
    writeSampleJob(dir_.path);
  }
  TempDir dir_;
};

}  // namespace kx::testing
