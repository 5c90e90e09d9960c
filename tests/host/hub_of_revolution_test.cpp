// The sample job on hubs of revolution (a cone and a curved meridian about Z), and the twisted blade over the
// cone that make run computes, end to end through the module as a host drives it. About X, the retract axis, such a hub
// is no cylinder: radial moves out to the clearance, approaches and links run across it. Every emitted move, rapid and
// feed, is checked by brute force against the generator's triangles: the ball keeps clear of part and neighbours and
// the holder meets neither.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "examples/generator/sector_job.h"
#include "tests/collision/brute_force_check.h"
#include "tests/host/host_driver.h"
#include "tests/host/job_run.h"

namespace {

namespace fs = std::filesystem;
namespace sj = kx::sector_job;
using kx::testing::Host;
using kx::testing::JobRun;
using kx::testing::kPrecision;
using kx::testing::Move;
using kx::testing::RoundSection;
using kx::testing::Triangle9;

// How close the ball may come to a triangle: the part reaches the module as facets and is resampled within
// *PRECISION (0.01) three times on its way into the paths, the STL facets lie within the chord error of the
// surfaces, and the curved hub is a fit within its tolerance.
double tolerance(const sj::JobTable& t) { return 3 * kPrecision + t.chordError + sj::kHubFitTolerance; }
// Moves are sampled at most this far apart (by the tip, and by the ball centre's turn about the tip).
constexpr double kSampleStep = 0.25 * sj::kJob.toolRadius;
// The run's status when it stopped at a move it could not make (and said so).
constexpr int kReportedStop = 100;

struct Sample {
  double tip[3];
  double axis[3];
  std::size_t move;  // the move it lies on
};

// Every emitted position, and points along each move from the one before: the tip interpolated, the axis
// interpolated and made unit again.
std::vector<Sample> samples(const JobRun& r) {
  std::vector<Sample> out;
  for (std::size_t i = 0; i < r.moves.size(); ++i) {
    const Move& b = r.moves[i];
    int n = 1;
    if (i > 0) {
      const Move& a = r.moves[i - 1];
      const double along = std::hypot(b.tip[0] - a.tip[0], b.tip[1] - a.tip[1], b.tip[2] - a.tip[2]);
      const double turn =
          sj::kJob.toolRadius * std::hypot(b.axis[0] - a.axis[0], b.axis[1] - a.axis[1], b.axis[2] - a.axis[2]);
      n = std::max(1, static_cast<int>(std::ceil(std::max(along, turn) / kSampleStep)));
    }
    for (int k = i > 0 ? 1 : n; k <= n; ++k) {
      const Move& a = r.moves[i > 0 ? i - 1 : i];
      const double t = static_cast<double>(k) / n;
      Sample s{};
      s.move = i;
      for (int c = 0; c < 3; ++c) {
        s.tip[c] = a.tip[c] + t * (b.tip[c] - a.tip[c]);
        s.axis[c] = a.axis[c] + t * (b.axis[c] - a.axis[c]);
      }
      const double len = std::hypot(s.axis[0], s.axis[1], s.axis[2]);
      EXPECT_GT(len, 0.1) << "the axis reverses within move " << i;
      for (double& c : s.axis) c /= len;
      out.push_back(s);
    }
  }
  return out;
}

// The job make run computes on STL files coarser than its own, which the tolerance allows for: the checks
// below go over every triangle.
constexpr sj::JobTable kMakeRunJob = [] {
  sj::JobTable t = sj::kTwistedConeJob;
  t.chordError = 0.01;
  return t;
}();

struct Variant {
  const char* name;
  const sj::JobTable& table;
  const char* folder;
  const char* job;    // the committed job file whose keywords the run takes
  const char* stock;  // *STOCK_WIDTH, or null for the job's own
  bool clean;         // status 0 and no move left out for want of a free way: the job make run computes
};
void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class HubOfRevolution : public kx::testing::ScratchFolderTest<Variant> {};

// One level of the committed cone job (the same tool, holder and keywords) on each hub, and the job make run
// computes with all its committed keywords, which must come out clean.
TEST_P(HubOfRevolution, EveryMoveKeepsBallAndHolderClear) {
  const Variant& v = GetParam();
  ASSERT_EQ(sj::writeSectorJob(dir_.path.string(), v.table, 0.0, v.folder), 0);
  fs::copy_file(fs::path(KX_SOURCE_DIR) / "examples" / v.job, dir_.path / "job.CFG");
  const std::string at = std::string(v.folder) + "/";
  std::map<std::string, std::string> keywords = {{"*APT", "check.pof"},
                                                 {"*SURFACE", at + sj::kBladeFile},
                                                 {"*HUB_SURFACE_UNTRIMMED", at + sj::kHubFile},
                                                 {"*APPROX", at + sj::kPartStlFile},
                                                 {"*EXTRA_TQD", at + sj::kNeighboursFile},
                                                 {"*PROFIL", at + sj::kSideProfileFile}};
  if (v.stock) keywords["*STOCK_WIDTH"] = v.stock;
  kx::testing::writeVariant(dir_.path, "job.CFG", "check.CFG", keywords);
  std::vector<Triangle9> tris = kx::testing::readStl(dir_.path / v.folder / sj::kPartStlFile);
  const std::vector<Triangle9> neighbours = kx::testing::readStl(dir_.path / v.folder / sj::kNeighboursStlFile);
  tris.insert(tris.end(), neighbours.begin(), neighbours.end());
  ASSERT_GT(tris.size(), 1000u);

  Host host(dir_.path);
  ASSERT_TRUE(host.ok());
  const JobRun r = host.run("check.CFG", 8);
  if (v.clean) {
    EXPECT_EQ(r.status, 0);
    for (const int id : {5501, 5502, 6103, 6007}) EXPECT_FALSE(r.has(id)) << "message " << id;
  }
  // A move the module could not make free is reported, never sent through the part.
  if (r.status == kReportedStop) {
    EXPECT_FALSE(r.messages.empty()) << "a stop without a message";
  } else {
    EXPECT_EQ(r.status, 0);
  }
  ASSERT_GT(r.paths, 0);
  ASSERT_GT(r.moves.size(), 100u);

  const std::vector<Sample> all = samples(r);
  const std::vector<RoundSection> holder =
      kx::testing::holderSections(sj::kJob.totalToolLength, sj::kJob.diameter1, sj::kJob.diameter2);
  const double radius = sj::kJob.toolRadius;
  std::vector<double> clear(all.size());
  std::vector<char> holderHit(all.size());
#pragma omp parallel for schedule(dynamic, 16)
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Sample& s = all[i];
    double centre[3];
    for (int k = 0; k < 3; ++k) centre[k] = s.tip[k] + radius * s.axis[k];
    clear[i] = kx::testing::nearestTriangleDistance(tris, centre, radius + 1.0);
    holderHit[i] = kx::testing::sectionsMeetTriangles(holder, s.tip, s.axis, tris);
  }
  int gouges = 0, hits = 0;
  double nearest = 1e9;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Sample& s = all[i];
    const Move& m = r.moves[s.move];
    nearest = std::min(nearest, clear[i]);
    if (clear[i] < radius - tolerance(v.table) && ++gouges <= 10)
      ADD_FAILURE() << "ball in the part: move " << s.move << " of " << r.moves.size() << " (path " << m.path
                    << (m.feed ? ", feed" : ", rapid") << ") tip (" << s.tip[0] << ", " << s.tip[1] << ", " << s.tip[2]
                    << ") distance " << clear[i];
    if (holderHit[i] && ++hits <= 10)
      ADD_FAILURE() << "holder hit: move " << s.move << " (path " << m.path << ") tip (" << s.tip[0] << ", " << s.tip[1]
                    << ", " << s.tip[2] << ")";
  }
  EXPECT_EQ(gouges, 0) << "of " << all.size() << " samples";
  EXPECT_EQ(hits, 0) << "of " << all.size() << " samples";
  // The paths touch the part: the check looked where it matters.
  EXPECT_LT(nearest, radius + tolerance(v.table));
}

INSTANTIATE_TEST_SUITE_P(
    Hubs, HubOfRevolution,
    ::testing::Values(Variant{"cone", sj::kConeJob, sj::kConeFolder, "fillet_job_cone.CFG", "0", false},
                      Variant{"curved", sj::kCurvedJob, sj::kCurvedFolder, "fillet_job_cone.CFG", "0", false},
                      Variant{"makeRun", kMakeRunJob, sj::kTwistedConeFolder, "fillet_job_twisted_cone.CFG", nullptr,
                              true}),
    [](const ::testing::TestParamInfo<Variant>& p) { return std::string(p.param.name); });

}  // namespace
