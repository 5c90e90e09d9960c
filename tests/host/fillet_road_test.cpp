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
#include "tests/collision/brute_force_check.h"
#include "tests/host/host_driver.h"
#include "tests/host/job_run.h"

namespace {

namespace fs = std::filesystem;
using kx::OutputRecord;
using kx::sector_job::kJob;
using kx::testing::ballCentre;
using kx::testing::holderSections;
using kx::testing::Host;
using kx::testing::JobRun;
using kx::testing::jobTriangles;
using kx::testing::Move;
using kx::testing::RoundSection;
using kx::testing::Triangle9;
using kx::testing::writeVariant;

// The ball may reach into a facet by the module's own facet tolerance of the converted neighbours (the
// job's *PRECISION 0.01) and the STL files' chord error.
constexpr double kGougeTol = 0.01 + kJob.chordError + 1e-3;
// Output coordinates carry six decimals.
constexpr double kOutputTol = 2e-6;

class FilletRoad : public kx::testing::SampleJobTest {};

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
  writeVariant(dir_.path, "fillet_job_minimal.CFG", "holder_on.CFG", {{"*COLL_CHECK", "1"}});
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
