// The sample job's tool paths through the module as a host drives them: the records a run sends, the
// moves they draw, the ball and the holder at every emitted position against the job's triangles by
// brute force, and the same records again in a later run of the process and at another thread count.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "examples/generator/sector_job.h"
#include "output/output_record.h"
#include "output/record_codes.h"
#include "tests/collision/brute_force_check.h"
#include "tests/host/host_driver.h"

namespace {

namespace fs = std::filesystem;
namespace rc = kx::record_code;
using kx::OutputRecord;
using kx::sector_job::kJob;
using kx::testing::RoundSection;
using kx::testing::TempDir;
using kx::testing::Triangle9;

// The ball may reach into a facet by the module's own facet tolerance of the converted neighbours (the
// job's *PRECISION 0.01) and the STL files' chord error.
constexpr double kGougeTol = 0.01 + kJob.chordError + 1e-3;
// Output coordinates carry six decimals.
constexpr double kOutputTol = 2e-6;

struct Recorded {
  int eventId;
  OutputRecord record;
};

// A move as the host draws it: a record sets only some coordinates, the others carry over.
struct Move {
  bool feed = false;
  double tip[3] = {0.0, 0.0, 0.0};  // the output point: the tool tip
  double axis[3] = {0.0, 0.0, 1.0};
  int path = -1;  // index of the "3dPath" layer it belongs to, -1 outside one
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

int keep(kx::CycleRecord*, int eventId, OutputRecord* record, void* user) {
  static_cast<std::vector<Recorded>*>(user)->push_back({eventId, *record});
  return 1;
}

// A copy of the module and the libraries it loads from its folder, in a folder of its own: a fresh
// process state for the test whatever ran before it in this process.
class Host {
 public:
  explicit Host(const fs::path& dir) {
    const fs::path own = dir / "module";
    fs::create_directory(own);
    for (const char* file : {kx::host_abi::kModuleFileName, "kxTelvan32.dll", "tqd3dfdll.dll", "tqd3dfmt.dll"})
      fs::copy_file(fs::path(KX_OUT_DIR) / file, own / file);
    module_ = std::make_unique<kx::testing::Module>((own / kx::host_abi::kModuleFileName).string());
  }
  bool ok() const { return module_->ok(); }

  JobRun run(const std::string& job, int threads) {
    JobRun r;
    KxHostCallbacks cb{keep, &r.records, nullptr, nullptr, nullptr, nullptr};
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    EXPECT_EQ(module_->run({"-s" + job}, &cb), 1);
    omp_set_num_threads(before);
    r.status = module_->getSignal(nullptr);
    decode(r);
    return r;
  }

 private:
  void decode(JobRun& r) {
    using R = OutputRecord;
    bool inPath = false;
    for (const Recorded& c : r.records) {
      const std::uint32_t code = c.record.code();
      if (c.eventId == 0 && code == rc::kError) {
        ++r.messages[std::strtol(c.record.value(), nullptr, 10)];
      } else if (c.eventId == 41 && code == rc::kAuxContourEnd) {
        ++r.contours;
      } else if (c.eventId == 12 && (code == rc::kLayerBegin || code == rc::kLayerEnd)) {
        const std::string name = c.record.text(R::kLayerName);
        if (name == "3dPath") {
          inPath = code == rc::kLayerBegin;
          if (inPath) ++r.paths;
        }
        if (name == "link" && code == rc::kLayerBegin) ++r.links;
      } else if (c.eventId == 31 && rc::isMoveCode(code)) {
        const std::size_t setAt[3] = {R::kXSet, R::kYSet, R::kZSet}, at[3] = {R::kX, R::kY, R::kZ};
        for (int k = 0; k < 3; ++k)
          if (c.record.u32(setAt[k])) carried_.tip[k] = c.record.f64(at[k]);
        if (rc::moveHasAxis(code)) {
          const std::size_t axisSetAt[3] = {R::kISet, R::kJSet, R::kKSet}, axisAt[3] = {R::kI, R::kJ, R::kK};
          for (int k = 0; k < 3; ++k)
            if (c.record.u32(axisSetAt[k])) carried_.axis[k] = c.record.f64(axisAt[k]);
        }
        carried_.feed = code == rc::kFeedMove || code == rc::kFeedMoveAxis;
        carried_.path = inPath ? r.paths - 1 : -1;
        r.moves.push_back(carried_);
      }
    }
  }

  std::unique_ptr<kx::testing::Module> module_;
  Move carried_;  // the host's drawing state runs on from one run to the next
};

// The triangles of a binary STL file.
std::vector<Triangle9> readStl(const fs::path& file) {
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
      t[static_cast<std::size_t>(k)] = f;
    }
    tris.push_back(t);
  }
  return tris;
}

// The part and its neighbours as the generator wrote them.
const std::vector<Triangle9>& jobTriangles(const fs::path& dir) {
  static std::vector<Triangle9> tris;
  if (tris.empty()) {
    tris = readStl(dir / kx::sector_job::kFolder / kx::sector_job::kPartStlFile);
    const std::vector<Triangle9> more = readStl(dir / kx::sector_job::kFolder / kx::sector_job::kNeighboursStlFile);
    tris.insert(tris.end(), more.begin(), more.end());
  }
  return tris;
}

// The holder from tool data as the generator's table gives it: section 2 above the cutter's stick-out,
// section 1 above it.
std::vector<RoundSection> holderSections(double totalLength, double diameter1, double diameter2) {
  return {{totalLength, totalLength + kJob.length2, 0.5 * diameter2},
          {totalLength + kJob.length2, totalLength + kJob.length2 + kJob.length1, 0.5 * diameter1}};
}

void ballCentre(const Move& m, double c[3]) {
  for (int k = 0; k < 3; ++k) c[k] = m.tip[k] + kJob.toolRadius * m.axis[k];
}

// A job file of the sample job with one keyword's value changed.
void writeVariant(const fs::path& dir, const std::string& from, const std::string& to, const std::string& keyword,
                  const std::string& value) {
  std::ifstream in(dir / from);
  std::ofstream out(dir / to);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(keyword + " ", 0) == 0) line = keyword + " " + value;
    out << line << "\n";
  }
}

class FilletRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::current_path(dir_.path);
    kx::testing::writeSampleJob(dir_.path);
  }
  TempDir dir_;
};

// One level, no holder check: the level's closed path and the two lead paths, last entry first (the
// start lead first, ending where the closed path starts and ends; the end lead last, starting there),
// unit axes, and the final retract out to the clearance radius about X. Later runs of the process send
// the same records, at one thread as at eight.
TEST_F(FilletRoad, MinimalRoadEmitsTheLevelAndItsLeads) {
  Host host(dir_.path);
  ASSERT_TRUE(host.ok());
  std::vector<JobRun> runs;
  for (const int threads : {8, 8, 8, 1}) runs.push_back(host.run("fillet_job_minimal.CFG", threads));
  for (const JobRun& r : runs) EXPECT_EQ(r.status, 0);
  const JobRun& r = runs[1];
  ASSERT_EQ(r.contours, 2);  // one level
  EXPECT_EQ(r.paths, r.contours / 2 + 2);
  ASSERT_FALSE(r.moves.empty());
  for (const Move& m : r.moves) EXPECT_NEAR(std::hypot(m.axis[0], m.axis[1], m.axis[2]), 1.0, 1e-6);
  // Last entry first: the start lead ends where the level's path ends, the end lead starts where it starts.
  const auto pathMoves = [&](int path) {
    std::vector<const Move*> m;
    for (const Move& x : r.moves)
      if (x.path == path && x.feed) m.push_back(&x);
    return m;
  };
  const auto startLead = pathMoves(0), level = pathMoves(1), endLead = pathMoves(2);
  ASSERT_FALSE(startLead.empty() || level.empty() || endLead.empty());
  EXPECT_GT(level.size(), 4 * startLead.size());
  EXPECT_GT(level.size(), 4 * endLead.size());
  const auto same = [](const Move* a, const Move* b) {
    double d = 0.0;
    for (int k = 0; k < 3; ++k) d = std::max(d, std::fabs(a->tip[k] - b->tip[k]));
    return d < kOutputTol;
  };
  EXPECT_TRUE(same(startLead.back(), level.back()));
  EXPECT_TRUE(same(endLead.front(), level.front()));
  // The final retract: the ball's centre out at the clearance radius about X.
  const Move& last = r.moves.back();
  EXPECT_FALSE(last.feed);
  double c[3];
  ballCentre(last, c);
  EXPECT_NEAR(std::hypot(c[1], c[2]), kJob.clearance, kOutputTol);
  for (std::size_t i = 2; i < runs.size(); ++i) {
    ASSERT_EQ(runs[i].records.size(), r.records.size()) << "run " << i;
    for (std::size_t k = 0; k < r.records.size(); ++k)
      ASSERT_EQ(std::memcmp(runs[i].records[k].record.bytes, r.records[k].record.bytes, OutputRecord::kSize), 0)
          << "run " << i << " record " << k;
  }
}

// Every emitted position of a job (feed and rapid, links and retracts), turned back into the ball's
// centre, keeps the ball clear of the part and its neighbours; with the holder check on, the job's holder
// is clear of them too. With the short, wide holder the first path checked collides: nothing is
// emitted, and that holder at the positions of the same path in the free run meets the part.
TEST_F(FilletRoad, NoGougeAndNoHolderHit) {
  writeVariant(dir_.path, "fillet_job_minimal.CFG", "holder_on.CFG", "*COLL_CHECK", "1");
  const std::vector<Triangle9>& tris = jobTriangles(dir_.path);
  ASSERT_GT(tris.size(), 1000u);
  Host host(dir_.path);
  ASSERT_TRUE(host.ok());
  const std::vector<RoundSection> holder = holderSections(kJob.totalToolLength, kJob.diameter1, kJob.diameter2);
  JobRun free;
  for (const char* job : {"fillet_job_minimal.CFG", "holder_on.CFG"}) {
    SCOPED_TRACE(job);
    const JobRun r = host.run(job, 8);
    EXPECT_EQ(r.status, 0);
    ASSERT_GT(r.paths, 0);
    double nearest = 1e9;
    for (std::size_t i = 0; i < r.moves.size(); ++i) {
      const Move& m = r.moves[i];
      double c[3];
      ballCentre(m, c);
      const double d = kx::testing::nearestTriangleDistance(tris, c, kJob.toolRadius + 1.0);
      EXPECT_GE(d, kJob.toolRadius - kGougeTol) << "move " << i;
      nearest = std::min(nearest, d);
      EXPECT_FALSE(kx::testing::sectionsMeetTriangles(holder, m.tip, m.axis, tris)) << "move " << i;
    }
    // The fillet paths touch the part: the check looked where it matters.
    EXPECT_LT(nearest, kJob.toolRadius + 0.05);
    free = r;
  }

  const JobRun collide = host.run("fillet_job_collide.CFG", 8);
  EXPECT_EQ(collide.status, 100);
  EXPECT_TRUE(collide.has(6007));
  EXPECT_EQ(collide.paths, 0);
  EXPECT_TRUE(collide.moves.empty());
  const std::vector<RoundSection> wide =
      holderSections(kJob.collideTotalLength, kJob.collideDiameter1, kJob.collideDiameter2);
  bool hit = false;
  for (const Move& m : free.moves)
    if (m.path == 0 && m.feed) hit = hit || kx::testing::sectionsMeetTriangles(wide, m.tip, m.axis, tris);
  EXPECT_TRUE(hit);
}

}  // namespace
