// The same job on the same part machines alike wherever the part stands about the hub's axis: on the generator's
// files as written, reflected across X or Y, or turned half a turn about Z (the blade along -X), and turned under a
// tool frame that turns it back, where the moves must be those as written, turned; and the job as written run again
// in the same process on two threads, to the same moves. Complete runs from
// hub to shroud and runs against the hub alone, with entry paths asked for: each placement ends with status 0 and
// the same number of paths, the ball clear of the part (its STL, which holds the shroud) along every move by brute
// force, and no pass of a complete run repeats another. Nothing of the module checks the moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "examples/generator/sector_job.h"
#include "tests/host/host_driver.h"
#include "tests/host/job_run.h"

namespace {

namespace fs = std::filesystem;
namespace sj = kx::sector_job;
using kx::testing::Host;
using kx::testing::JobRun;
using kx::testing::twistedBlade;
using kx::testing::twistedOnHub;
using kx::testing::withShroud;

// The ball out of the part: the facets lie within the chord error of the surfaces the STL files are cut from, and
// *PRECISION is what the resampling on the way into the paths leaves.
constexpr double kClearTol = kx::testing::kPrecision + kx::testing::kVariantChordError;
// Two passes whose ball centres lie closer than this share of the step (median along the pass) cut the same place.
constexpr double kRepeatedShare = 0.2;
// Shorter passes are leads: they climb off their pass by design.
constexpr double kLeadLength = 20.0;

struct Placement {
  const char* name;
  double turnDeg;
  unsigned reflectAxes;  // the generator's bits: 1 across X, 2 across Y
  // The tool frame turned half a turn about Z: the run computes on the files turned back, and its output (NC frame
  // unchanged) must be the moves as written, turned.
  bool turnedToolFrame = false;
  bool sanitized = false;  // the sanitizer build takes only these: the part on the axis's other side
};
const Placement kPlacements[] = {{"AsWritten", 0.0, 0, false, true},
                                 {"AcrossX", 0.0, 1},
                                 {"AcrossY", 0.0, 2},
                                 {"Turned", 180.0, 0},
                                 {"TurnedUnderATurnedToolFrame", 180.0, 0, true, true}};
// A frame's matrices are exact for a half turn; the output's numbers keep what their formatting leaves.
constexpr double kSameMove = 1e-6;

struct PlacementCase {
  std::string name;
  sj::JobTable table;
  std::map<std::string, std::string> keywords;
  bool complete = true;
  bool sanitized = false;  // the sanitizer build runs only these: a complete run there takes minutes
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

// The minimal job as a complete run: one level step, edge curves from the levels, no holder check (no holder fits a
// passage; see the variant table).
std::map<std::string, std::string> complete(std::map<std::string, std::string> more) {
  std::map<std::string, std::string> k = {{"*COMPLETE", "1"},
                                          {"*HORIZUSTEL", "5"},
                                          {"*ENTRY_PATH_CT", "2"},
                                          {"*SHROUD_TQD", std::string(sj::kFolder) + "/" + sj::kShroudFile}};
  for (const auto& [key, value] : more) k[key] = value;
  return k;
}

std::vector<PlacementCase> cases() {
  const sj::JobTable cone = twistedBlade(sj::kConeJob);
  const sj::JobTable plane = twistedOnHub(sj::HubShape::kPlane);
  const sj::JobTable ruled = twistedOnHub(sj::HubShape::kTwistedRuled);
  return {
      {"ConeUnderPlane", withShroud(cone, sj::ShroudShape::kPlane, 160.0), complete({})},
      {"ConeUnderPlaneThreeEntries", withShroud(cone, sj::ShroudShape::kPlane, 160.0),
       complete({{"*ENTRY_PATH_CT", "3"}})},
      {"ConeUnderPlaneStepOne", withShroud(cone, sj::ShroudShape::kPlane, 160.0), complete({{"*HORIZUSTEL", "1"}})},
      {"PlaneUnderPlane", withShroud(plane, sj::ShroudShape::kPlane, 160.0), complete({})},
      {"ConeUnderTwisted", withShroud(cone, sj::ShroudShape::kTwistedRuled, 160.0), complete({})},
      {"TwistedRuledUnderRound", withShroud(ruled, sj::ShroudShape::kRound, 160.0), complete({})},
      {"PlaneUnderRound", withShroud(plane, sj::ShroudShape::kRound, 160.0), complete({})},
      // The full job's road (boundary surfaces, automatic edge curves, a spiral over three passes) to a shroud.
      {"ConeUnderPlaneFullJob", withShroud(cone, sj::ShroudShape::kPlane, 160.0),
       complete({{"*HORIZUSTEL", "1"},
                 {"*STOCK_WIDTH", "2"},
                 {"*RVT7_IPOL", "1"},
                 {"*OFFSET_TRIM", "1"},
                 {"*EDGE_AUTO", "1"},
                 {"*EDGE_METHOD", "0"}})},
      // Against the hub alone the entry levels lie above the stock, on the blade; the edge curves come from the stock
      // levels (regression: from the entry levels and the stock levels above the first, the cone's ended with 100).
      {"ConeEntryPaths", cone, {{"*ENTRY_PATH_CT", "2"}, {"*STOCK_WIDTH", "2"}}, false, true},
      {"PlaneEntryPaths", plane, {{"*ENTRY_PATH_CT", "2"}, {"*STOCK_WIDTH", "2"}}, false},
      {"TwistedRuledEntryPaths", ruled, {{"*ENTRY_PATH_CT", "2"}}, false},
      {"ConeEntryPathsInverted", cone, {{"*ENTRY_PATH_CT", "2"}, {"*STOCK_WIDTH", "2"}, {"*INVERT_STEP", "1"}}, false},
  };
}

double polylineDistance(const std::vector<std::array<double, 3>>& line, const double p[3]) {
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k + 1 < line.size(); ++k) {
    const std::array<double, 3>& a = line[k];
    const std::array<double, 3>& b = line[k + 1];
    double ab[3], ap[3], len2 = 0.0, t = 0.0;
    for (int i = 0; i < 3; ++i) {
      ab[i] = b[static_cast<std::size_t>(i)] - a[static_cast<std::size_t>(i)];
      ap[i] = p[i] - a[static_cast<std::size_t>(i)];
      len2 += ab[i] * ab[i];
      t += ab[i] * ap[i];
    }
    t = len2 > 0.0 ? std::clamp(t / len2, 0.0, 1.0) : 0.0;
    best = std::min(best, std::hypot(ap[0] - t * ab[0], ap[1] - t * ab[1], ap[2] - t * ab[2]));
  }
  return best;
}

// The smallest median distance of one pass's ball centres from another pass, over every pair of passes.
double closestPasses(const JobRun& r, int& a, int& b) {
  std::map<int, std::vector<std::array<double, 3>>> passes;
  for (const std::size_t i : kx::testing::filletPoints(r)) {
    std::array<double, 3> c;
    kx::testing::ballCentre(r.moves[i], c.data());
    passes[r.moves[i].path].push_back(c);
  }
  std::erase_if(passes, [](const auto& pass) {
    double length = 0.0;
    for (std::size_t k = 0; k + 1 < pass.second.size(); ++k)
      length += std::hypot(pass.second[k + 1][0] - pass.second[k][0], pass.second[k + 1][1] - pass.second[k][1],
                           pass.second[k + 1][2] - pass.second[k][2]);
    return length < kLeadLength;
  });
  double closest = std::numeric_limits<double>::infinity();
  for (const auto& [p, points] : passes)
    for (const auto& [q, other] : passes) {
      if (p == q) continue;
      std::vector<double> d;
      for (std::size_t k = 0; k < points.size(); k += 3) d.push_back(polylineDistance(other, points[k].data()));
      std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2), d.end());
      if (d[d.size() / 2] < closest) {
        closest = d[d.size() / 2];
        a = p;
        b = q;
      }
    }
  return closest;
}

class PlacedJob : public kx::testing::ScratchFolderTest<PlacementCase> {};

TEST_P(PlacedJob, MachinesAlikeOnEitherSideOfTheAxis) {
  const PlacementCase& c = GetParam();
  if (!c.sanitized && kx::testing::kSanitized) GTEST_SKIP() << "run in the optimised build";
  Host host(dir_.path);
  ASSERT_TRUE(host.ok());
  int paths = -1;
  JobRun asWritten;
  for (const Placement& at : kPlacements) {
    if (kx::testing::kSanitized && !at.sanitized) continue;
    SCOPED_TRACE(at.name);
    const fs::path folder = dir_.path / at.name;
    fs::create_directory(folder);
    sj::JobTable t = c.table;
    t.reflectAxes = at.reflectAxes;
    ASSERT_EQ(sj::writeSectorJob(folder.string(), t, at.turnDeg), 0);
    fs::copy_file(fs::path(KX_SOURCE_DIR) / "examples" / "fillet_job_minimal.CFG", folder / "job.CFG");
    std::map<std::string, std::string> keywords = c.keywords;
    if (at.turnedToolFrame) {
      keywords["*WZKO_X"] = "-1 0 0";
      keywords["*WZKO_Y"] = "0 -1 0";
    }
    kx::testing::writeVariant(folder, "job.CFG", "variant.CFG", keywords);
    fs::current_path(folder);
    const JobRun r = host.run("variant.CFG", 8);
    fs::current_path(dir_.path);

    EXPECT_EQ(r.status, 0);
    ASSERT_GT(r.paths, 0);
    if (paths < 0) paths = r.paths;
    EXPECT_EQ(r.paths, paths) << "paths as written: " << paths;

    const int gouges = kx::testing::gougesAlongMoves(r, folder / sj::kFolder, kClearTol);
    EXPECT_EQ(gouges, 0) << "positions too deep into the part";
    if (at.turnDeg == 0.0 && at.reflectAxes == 0) asWritten = r;
    if (at.turnedToolFrame) {
      // The host draws a run's first move from what the run before left it (see JobRun): from the second on.
      ASSERT_EQ(r.moves.size(), asWritten.moves.size());
      double worst = 0.0;
      for (std::size_t i = 1; i < r.moves.size(); ++i) {
        const kx::testing::Move& a = r.moves[i];
        const kx::testing::Move& b = asWritten.moves[i];
        ASSERT_EQ(a.feed, b.feed) << "move " << i;
        ASSERT_EQ(a.path, b.path) << "move " << i;
        for (int k = 0; k < 3; ++k) {
          const double turn = k < 2 ? -1.0 : 1.0;
          worst = std::max({worst, std::fabs(a.tip[k] - turn * b.tip[k]), std::fabs(a.axis[k] - turn * b.axis[k])});
        }
      }
      EXPECT_LT(worst, kSameMove) << "largest difference from the moves as written, turned";
    }

    // Against the hub alone the entry ramps add a copy of the last pass just above it, as they should.
    if (c.complete) {
      int a = -1, b = -1;
      const double step = std::stod(c.keywords.at("*HORIZUSTEL"));
      EXPECT_GT(closestPasses(r, a, b), kRepeatedShare * step) << "passes " << a << " and " << b;
    }
  }

  // The job as written once more in the same process, on two threads: the same moves to the bit (the first drawn
  // from what the run before left the host, see JobRun).
  fs::current_path(dir_.path / kPlacements[0].name);
  const JobRun again = host.run("variant.CFG", 2);
  fs::current_path(dir_.path);
  EXPECT_EQ(again.records.size(), asWritten.records.size());
  ASSERT_EQ(again.moves.size(), asWritten.moves.size());
  for (std::size_t i = 1; i < again.moves.size(); ++i) {
    const kx::testing::Move& a = again.moves[i];
    const kx::testing::Move& b = asWritten.moves[i];
    ASSERT_TRUE(a.feed == b.feed && a.path == b.path && std::equal(a.tip, a.tip + 3, b.tip) &&
                std::equal(a.axis, a.axis + 3, b.axis))
        << "the second run differs at move " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, PlacedJob, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<PlacementCase>& p) { return p.param.name; });

}  // namespace
