// A mirrored job (*MIRROR_ORI, *JL_MIRROR_ORI) computes on the mirror image of all its input: run on the generator's
// files, it must give what the plain job gives on the same files reflected by the generator itself (surfaces, STL
// part model and side point), to the same feed points, status and travel round the blade, so that climb stays climb
// whatever the platform's kind. The reflected files are the independent truth: the generator reflects them with
// arithmetic of its own, and the ball is checked against their triangles by brute force.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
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
using kx::testing::Move;
using kx::testing::twistedBlade;
using kx::testing::twistedOnHub;
using kx::testing::withShroud;

// The ball out of the part: the lift's facets within the chord error of the surfaces the STL files are cut from,
// and what *PRECISION leaves.
constexpr double kClearTol = kx::testing::kPrecision + kx::testing::kVariantChordError;
// The mirror's matrices are built through a frame of the plane, so reflected points may differ in the last bits
// from the generator's exact ones.
constexpr double kSamePoint = 1e-6;

struct MirrorCase {
  std::string name;
  sj::JobTable table;
  unsigned axes;  // bit a: a plane through the origin across axis a; the lower bit is the first plane
  const char* job = "fillet_job.CFG";
  std::map<std::string, std::string> keywords = {};
  bool optimisedOnly = true;  // the sanitizer build runs the cases marked false
};

void PrintTo(const MirrorCase& c, std::ostream* os) { *os << c.name; }

// Complete runs go without the holder check, as in the variant table: no holder fits such a passage.
std::map<std::string, std::string> complete() {
  return {{"*COMPLETE", "1"},
          {"*HORIZUSTEL", "20"},
          {"*COLL_CHECK", "0"},
          {"*SHROUD_TQD", std::string(sj::kFolder) + "/" + sj::kShroudFile}};
}

std::map<std::string, std::string> withEntryPaths(std::map<std::string, std::string> k) {
  k["*ENTRY_PATH_CT"] = "2";
  k["*HORIZUSTEL"] = "5";
  return k;
}

std::vector<MirrorCase> cases() {
  const sj::JobTable cone = twistedBlade(sj::kConeJob);
  constexpr unsigned kX = 1, kY = 2, kZ = 4;
  std::vector<MirrorCase> out = {
      {"ConeMinimalAcrossY", cone, kY, "fillet_job_minimal.CFG", {}, false},
      {"ConeAcrossY", cone, kY},
      {"ConeAcrossZ", cone, kZ},
      {"ConeAcrossX", cone, kX},
      {"ConeTwoPlanes", cone, kY | kZ},
      {"PlanarHubAcrossY", twistedOnHub(sj::HubShape::kPlane), kY},
      {"PlanarHubConventionalAcrossY", twistedOnHub(sj::HubShape::kPlane), kY, "fillet_job.CFG", {{"*CLIMB", "0"}}},
      {"TwistedRuledHubMinimalAcrossZ",
       twistedOnHub(sj::HubShape::kTwistedRuled),
       kZ,
       "fillet_job_minimal.CFG",
       {},
       false},
      {"TwistedRuledHubAcrossY", twistedOnHub(sj::HubShape::kTwistedRuled), kY},
      {"TwistedRuledHubTwoPlanes", twistedOnHub(sj::HubShape::kTwistedRuled), kY | kZ},
      {"TwistedRuledHubContactAcrossZ",
       twistedOnHub(sj::HubShape::kTwistedRuled),
       kZ,
       "fillet_job.CFG",
       {{"*CURVE_CONTACT", "1"}}},
      {"TwistedRuledHubUnderTwistedShroudAcrossY",
       withShroud(twistedOnHub(sj::HubShape::kTwistedRuled), sj::ShroudShape::kTwistedRuled, 160.0), kY,
       "fillet_job.CFG", complete()},
      {"ConeUnderTwistedShroudAcrossZ", withShroud(cone, sj::ShroudShape::kTwistedRuled, 160.0), kZ, "fillet_job.CFG",
       complete()},
      {"PlanarHubUnderRoundShroudAcrossZ",
       withShroud(twistedOnHub(sj::HubShape::kPlane), sj::ShroudShape::kRound, 160.0), kZ, "fillet_job.CFG",
       complete()},
      // Across X the part stands on the axis's other side, where a platform of revolution's profile lies opposite
      // the blade in its own frame.
      {"PlanarHubUnderRoundShroudAcrossX",
       withShroud(twistedOnHub(sj::HubShape::kPlane), sj::ShroudShape::kRound, 160.0), kX, "fillet_job.CFG",
       complete()},
      {"ConeUnderTwistedShroudTwoPlanesXY", withShroud(cone, sj::ShroudShape::kTwistedRuled, 160.0), kX | kY,
       "fillet_job.CFG", complete()},
      // Entry paths asked for, across X: above the stock against the hub alone, none in a complete run.
      {"ConeEntryPathsAcrossX", cone, kX, "fillet_job_minimal.CFG", {{"*ENTRY_PATH_CT", "2"}, {"*STOCK_WIDTH", "2"}}},
      {"ConeUnderPlaneEntryPathsAcrossX", withShroud(cone, sj::ShroudShape::kPlane, 160.0), kX,
       "fillet_job_minimal.CFG", withEntryPaths(complete())},
  };
  return out;
}

// The keywords of the planes the bits name, first and second.
std::map<std::string, std::string> mirrorKeywords(unsigned axes) {
  std::map<std::string, std::string> out;
  const char* const kNormals[3] = {"1 0 0", "0 1 0", "0 0 1"};
  bool first = true;
  for (int a = 0; a < 3; ++a) {
    if (!(axes & (1u << a))) continue;
    const std::string prefix = first ? "*" : "*JL_";
    out[prefix + "MIRROR_POS"] = "0 0 0";
    out[prefix + "MIRROR_ORI"] = kNormals[a];
    first = false;
  }
  return out;
}

class MirrorJob : public kx::testing::ScratchFolderTest<MirrorCase> {
 protected:
  // The job in a folder of its own, with its geometry as the table (and its reflection) gives it.
  void writeJob(const fs::path& folder, const sj::JobTable& t, const std::map<std::string, std::string>& keywords) {
    const MirrorCase& c = GetParam();
    fs::create_directory(folder);
    ASSERT_EQ(sj::writeSectorJob(folder.string(), t), 0);
    fs::copy_file(fs::path(KX_SOURCE_DIR) / "examples" / c.job, folder / c.job);
    std::map<std::string, std::string> all = c.keywords;
    all.insert(keywords.begin(), keywords.end());
    kx::testing::writeVariant(folder, c.job, "variant.CFG", all);
  }
  JobRun runIn(Host& host, const fs::path& folder) {
    fs::current_path(folder);
    JobRun r = host.run("variant.CFG", 8);
    fs::current_path(dir_.path);
    return r;
  }
};

TEST_P(MirrorJob, EqualsThePlainJobOnTheMirrorImage) {
  const MirrorCase& c = GetParam();
  if (c.optimisedOnly && kx::testing::kSanitized) GTEST_SKIP() << "run in the optimised build";
  const fs::path mirrored = dir_.path / "mirrored", image = dir_.path / "image";
  sj::JobTable reflected = c.table;
  reflected.reflectAxes = c.axes;
  writeJob(mirrored, c.table, mirrorKeywords(c.axes));
  writeJob(image, reflected, {});
  Host host(dir_.path);
  ASSERT_TRUE(host.ok());
  const JobRun plain = runIn(host, image);
  const JobRun mirror = runIn(host, mirrored);

  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(mirror.status, plain.status);
  EXPECT_EQ(mirror.messages, plain.messages);
  EXPECT_EQ(mirror.paths, plain.paths);
  ASSERT_GT(plain.paths, 0);
  // The host draws a run's first move from what the run before left it (see JobRun): the moves from the second on.
  ASSERT_EQ(mirror.moves.size(), plain.moves.size());
  double worst = 0.0;
  int feeds = 0;
  for (std::size_t i = 1; i < plain.moves.size(); ++i) {
    const Move& a = mirror.moves[i];
    const Move& b = plain.moves[i];
    ASSERT_EQ(a.feed, b.feed) << "move " << i;
    ASSERT_EQ(a.path, b.path) << "move " << i;
    feeds += a.feed ? 1 : 0;
    for (int k = 0; k < 3; ++k) {
      worst = std::max(worst, std::fabs(a.tip[k] - b.tip[k]));
      worst = std::max(worst, std::fabs(a.axis[k] - b.axis[k]));
    }
  }
  EXPECT_LT(worst, kSamePoint) << "largest difference of a tip or axis coordinate over " << feeds << " feed moves";

  // The mirror job's ball clear of the reflected part and neighbours, along every move.
  EXPECT_EQ(kx::testing::gougesAlongMoves(mirror, image / sj::kFolder, kClearTol), 0)
      << "positions too deep into the part";
}

INSTANTIATE_TEST_SUITE_P(Jobs, MirrorJob, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<MirrorCase>& p) { return p.param.name; });

}  // namespace
