// A complete run traces its levels from the hub to the shroud and needs one of the two to be planar or ruled. A
// shrouded impeller whose hub and shroud are both surfaces of revolution is refused at once with the platform
// message, and nothing is computed. (The variant table computes a planar hub under the same round shroud.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "examples/generator/sector_job.h"
#include "tests/host/host_driver.h"
#include "tests/host/job_run.h"

namespace {

namespace fs = std::filesystem;
namespace sj = kx::sector_job;
using kx::testing::Host;
using kx::testing::JobRun;

constexpr long kPlatformDoesNotFit = 5164;

class CompleteRun : public ::testing::Test {
 protected:
  void SetUp() override { fs::current_path(dir_.path); }
  kx::testing::TempDir dir_;
};

TEST_F(CompleteRun, TwoSurfacesOfRevolutionAreRefused) {
  sj::JobTable t = sj::kJob;
  t.bladeShape = sj::BladeShape::kTwisted;
  t.hubShape = sj::HubShape::kRound;
  t.shroudShape = sj::ShroudShape::kRound;
  t.shroudX = 160.0;
  t.bladeTipX = t.shroudX + 35.0;
  ASSERT_EQ(sj::writeSectorJob(dir_.path.string(), t), 0);
  fs::copy_file(fs::path(KX_SOURCE_DIR) / "examples" / "fillet_job.CFG", dir_.path / "fillet_job.CFG");
  kx::testing::writeVariant(dir_.path, "fillet_job.CFG", "complete.CFG",
                            {{"*COMPLETE", "1"},
                             {"*HORIZUSTEL", "20"},
                             {"*STOCK_WIDTH", "0"},
                             {"*COLL_CHECK", "0"},
                             {"*SHROUD_TQD", std::string(sj::kFolder) + "/" + sj::kShroudFile}});

  Host host(dir_.path);
  ASSERT_TRUE(host.ok());
  const JobRun r = host.run("complete.CFG", 2);
  EXPECT_TRUE(r.has(kPlatformDoesNotFit));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.contours, 0);
  EXPECT_TRUE(r.moves.empty());
}

}  // namespace
