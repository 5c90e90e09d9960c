// The sample job end to end through the module as a host drives it, checked against the generator's
// geometry alone: the ball on the fillet between the blade and the hub, no gouge and no holder hit by
// brute force over the job's triangles, unit axes, and the same records in later runs and at one
// thread as at eight.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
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
namespace sj = kx::sector_job;
using kx::OutputRecord;
using kx::sector_job::kJob;
using kx::testing::ballCentre;
using kx::testing::filletPoints;
using kx::testing::Host;
using kx::testing::JobRun;
using kx::testing::kPrecision;
using kx::testing::Move;
using kx::testing::Probe;
using kx::testing::probes;
using kx::testing::RoundSection;
using kx::testing::sameRecords;
using kx::testing::Triangle9;
using kx::testing::writeVariant;

// How far a fillet point may stray from the ideal ball contact: the blade reaches the level tracer as
// facets within *PRECISION (0.01) of its surfaces, the traced levels and the boundary surfaces between
// them are resampled within *PRECISION again, the spiral and the leads interpolate between those samples
// within *PRECISION once more, and the part's STL facets lie within the chord error of the surfaces.
constexpr double kFilletTol = 3 * kPrecision + kJob.chordError;
// How far a fillet point may stray from its level: the tracer splits every chord that sags by more than
// *PRECISION, but it rests the ball on the blade's facets (within *PRECISION of the surfaces), and the lift then
// takes it out of the part's facets (within the chord error) along the tool axis, which at *SIDE_ANGLE 70 raises
// it from the hub by 1 / cos 70 degrees times that depth.
const double kLevelTol = (kPrecision + kJob.chordError) / std::cos(70.0 * std::numbers::pi / 180.0);
// The hub offsets of the first and last level: the ball on the hub, then *STOCK_WIDTH 2 above it.
constexpr double kFirstLevel = kJob.toolRadius;
constexpr double kLastLevel = kJob.toolRadius + 2.0;

// The blade's section in the YZ plane as the generator defines it (the blade is its extrusion along X),
// a fine polyline of its sheets' points.
std::vector<std::array<double, 2>> bladeSection() {
  std::vector<std::array<double, 2>> section;
  for (const sj::Sheet& s : sj::bladeSheets()) {
    const double u0 = s.knotsU[static_cast<std::size_t>(s.orderU - 1)];
    const double u1 = s.knotsU[static_cast<std::size_t>(s.countU)];
    const double v =
        0.5 * (s.knotsV[static_cast<std::size_t>(s.orderV - 1)] + s.knotsV[static_cast<std::size_t>(s.countV)]);
    constexpr int kSamples = 4000;
    for (int i = 0; i <= kSamples; ++i) {
      const sj::Vec3 p = sj::sheetPoint(s, u0 + (u1 - u0) * i / kSamples, v);
      section.push_back({p[1], p[2]});
    }
  }
  return section;
}

double sectionDistance(const std::vector<std::array<double, 2>>& section, double y, double z) {
  double best = 1e300;
  for (std::size_t i = 1; i < section.size(); ++i) {
    const auto& a = section[i - 1];
    const auto& b = section[i];
    const double ex = b[0] - a[0], ez = b[1] - a[1], len2 = ex * ex + ez * ez;
    const double t = len2 > 0.0 ? std::clamp(((y - a[0]) * ex + (z - a[1]) * ez) / len2, 0.0, 1.0) : 0.0;
    best = std::min(best, std::hypot(y - a[0] - t * ex, z - a[1] - t * ez));
  }
  return best;
}

// Each fillet point of the run, turned back into the ball centre, touches the blade and lies between the
// first and the last level above the hub. Points off the blade fail the test; points outside the levels
// are described in the result (empty when there are none), for the caller's check.
std::string expectOnFillet(const JobRun& r) {
  static const std::vector<std::array<double, 2>> section = bladeSection();
  const std::vector<std::size_t> fillet = filletPoints(r);
  EXPECT_GT(fillet.size(), 100u);
  std::vector<double> blade(fillet.size()), hub(fillet.size());
#pragma omp parallel for schedule(dynamic, 16)
  for (std::size_t i = 0; i < fillet.size(); ++i) {
    double c[3];
    ballCentre(r.moves[fillet[i]], c);
    blade[i] = sectionDistance(section, c[1], c[2]);
    hub[i] = std::hypot(c[0], c[1]) - kJob.hubRadius;
  }
  int offBlade = 0, outside = 0;
  std::size_t worst = 0;
  double worstBy = 0.0;
  for (std::size_t i = 0; i < fillet.size(); ++i) {
    const Move& m = r.moves[fillet[i]];
    if (std::fabs(blade[i] - kJob.toolRadius) > kFilletTol && ++offBlade <= 10)
      ADD_FAILURE() << "off the blade: path " << m.path << " move " << fillet[i] << " tip (" << m.tip[0] << ", "
                    << m.tip[1] << ", " << m.tip[2] << ") blade distance " << blade[i];
    const double by = std::max(kFirstLevel - hub[i], hub[i] - kLastLevel);
    if (by > kLevelTol) {
      ++outside;
      if (by > worstBy) worstBy = by, worst = i;
    }
  }
  EXPECT_EQ(offBlade, 0) << "of " << fillet.size() << " fillet points";
  if (outside == 0) return {};
  const Move& m = r.moves[fillet[worst]];
  std::ostringstream what;
  what << outside << " of " << fillet.size() << " fillet points lie outside the levels by more than " << kLevelTol
       << ", the farthest on path " << m.path << " move " << fillet[worst] << " tip (" << m.tip[0] << ", " << m.tip[1]
       << ", " << m.tip[2] << "), hub offset " << hub[worst] << " for levels " << kFirstLevel << " to " << kLastLevel;
  return what.str();
}

// With the edge feeds switched, the leading-edge feed goes round the cap at z < -sideEndZ and the
// trailing-edge feed round the one at z > sideEndZ (a ball centre there lies within a cutter radius of
// its cap); both flanks go at the normal feed.
void expectEdgeFeedsRoundTheirCaps(const JobRun& r) {
  int lead = 0, trail = 0, flankPlus = 0, flankMinus = 0, wrong = 0;
  for (const std::size_t i : filletPoints(r)) {
    const Move& m = r.moves[i];
    double c[3];
    ballCentre(m, c);
    const bool atLead = c[2]<-kJob.sideEndZ + kJob.toolRadius, atTrail = c[2]> kJob.sideEndZ - kJob.toolRadius;
    if (m.edgeFeed == 1) ++lead;
    if (m.edgeFeed == 2) ++trail;
    if (m.edgeFeed == 0 && !atLead && !atTrail) ++(c[1] > 0.0 ? flankPlus : flankMinus);
    if ((m.edgeFeed == 1 && !atLead) || (m.edgeFeed == 2 && !atTrail))
      if (++wrong <= 10)
        ADD_FAILURE() << (m.edgeFeed == 1 ? "leading" : "trailing") << "-edge feed off its cap: path " << m.path
                      << " move " << i << " centre (" << c[0] << ", " << c[1] << ", " << c[2] << ")";
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(lead, 0);
  EXPECT_GT(trail, 0);
  EXPECT_GT(flankPlus, 0);
  EXPECT_GT(flankMinus, 0);
}

// The moves as OBJ polylines, feed and rapid apart, to open beside the part's STL.
bool writeObj(const fs::path& file, const JobRun& r) {
  std::ofstream out(file);
  out << "# sample job tool path (tool tips): feed and rapid moves\n";
  out.precision(10);
  for (const Move& m : r.moves) out << "v " << m.tip[0] << " " << m.tip[1] << " " << m.tip[2] << "\n";
  for (const bool feed : {true, false}) {
    out << "g " << (feed ? "feed" : "rapid") << "\n";
    for (std::size_t i = 1; i < r.moves.size(); ++i)
      if (r.moves[i].feed == feed) out << "l " << i << " " << i + 1 << "\n";
  }
  return bool(out);
}

class SampleJob : public kx::testing::SampleJobTest {};

// The sample job with the leads kept on the fillet (*MACRO_SLEN and *MACRO_ELEN 0), three runs at eight
// threads and one at one thread in one process.
TEST_F(SampleJob, FilletPathsOnTheFilletClearOfPartAndHolder) {
  writeVariant(dir_.path, "fillet_job.CFG", "check.CFG", {{"*MACRO_SLEN", "0"}, {"*MACRO_ELEN", "0"}});
  const std::vector<Triangle9>& tris = kx::testing::jobTriangles(dir_.path);
  ASSERT_GT(tris.size(), 1000u);
  Host host(dir_.path);
  ASSERT_TRUE(host.ok());
  std::vector<JobRun> runs;
  for (const int threads : {8, 8, 8, 1}) runs.push_back(host.run("check.CFG", threads));
  for (const JobRun& r : runs) EXPECT_EQ(r.status, 0);
  // Whatever ran before it in the process, the job gives the same records.
  std::string where;
  EXPECT_TRUE(sameRecords(runs[0], runs[1], where)) << "runs 1 and 2 differ: " << where;
  EXPECT_TRUE(sameRecords(runs[1], runs[2], where)) << "runs 2 and 3 differ: " << where;
  EXPECT_TRUE(sameRecords(runs[2], runs[3], where)) << "8 and 1 threads differ: " << where;
  // A run that changes process-wide settings for its own steps (contact paths: the nearest-point search;
  // links: the engine's vertex pass and offset) leaves nothing of them for the next job.
  writeVariant(dir_.path, "fillet_job.CFG", "contact.CFG",
               {{"*MACRO_SLEN", "0"}, {"*MACRO_ELEN", "0"}, {"*CURVE_CONTACT", "1"}});
  EXPECT_EQ(host.run("contact.CFG", 8).status, 0);
  EXPECT_TRUE(sameRecords(runs[0], host.run("check.CFG", 8), where)) << "after contact paths: " << where;

  const JobRun& r = runs[2];
  const fs::path obj = fs::path(KX_OUT_DIR).parent_path() / "sample_job_path.obj";
  EXPECT_TRUE(writeObj(obj, r));
  RecordProperty("path_obj", obj.string());
  std::printf("sample job path: %s\n", obj.c_str());

  EXPECT_EQ(r.contours, 6);  // three levels
  EXPECT_FALSE(r.has(6007));
  ASSERT_GT(r.paths, 3);
  ASSERT_FALSE(r.moves.empty());
  for (std::size_t i = 0; i < r.moves.size(); ++i)
    EXPECT_NEAR(std::hypot(r.moves[i].axis[0], r.moves[i].axis[1], r.moves[i].axis[2]), 1.0, 1e-9) << "move " << i;

  // On the fillet: the ball touches the blade and stays between the first and the last level.
  const std::string offLevels = expectOnFillet(r);
  // The job's edge feed differs from its normal feed: the sections round the caps switch.
  expectEdgeFeedsRoundTheirCaps(r);

  // No gouge, no holder hit: at every position and along every move.
  const std::vector<Probe> all = probes(r);
  const std::vector<RoundSection> holder =
      kx::testing::holderSections(kJob.totalToolLength, kJob.diameter1, kJob.diameter2);
  std::vector<double> clear(all.size());
  std::vector<char> holderHit(all.size());
#pragma omp parallel for schedule(dynamic, 16)
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Probe& p = all[i];
    clear[i] = kx::testing::nearestTriangleDistance(tris, p.centre, kJob.toolRadius + 1.0);
    double tip[3];
    for (int k = 0; k < 3; ++k) tip[k] = p.centre[k] - kJob.toolRadius * p.axis[k];
    holderHit[i] = kx::testing::sectionsMeetTriangles(holder, tip, p.axis, tris);
  }
  int gouges = 0, hits = 0;
  double nearest = 1e9;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Probe& p = all[i];
    const Move& m = r.moves[p.move];
    nearest = std::min(nearest, clear[i]);
    if (clear[i] < kJob.toolRadius - kFilletTol && ++gouges <= 10)
      ADD_FAILURE() << "gouge: move " << p.move << " (path " << m.path << (m.feed ? ", feed" : ", rapid")
                    << ") centre (" << p.centre[0] << ", " << p.centre[1] << ", " << p.centre[2] << ") distance "
                    << clear[i];
    if (holderHit[i] && ++hits <= 10)
      ADD_FAILURE() << "holder hit: move " << p.move << " (path " << m.path << ") centre (" << p.centre[0] << ", "
                    << p.centre[1] << ", " << p.centre[2] << ")";
  }
  EXPECT_EQ(gouges, 0) << "of " << all.size() << " positions";
  EXPECT_EQ(hits, 0) << "of " << all.size() << " positions";
  // The paths touch the part: the check looked where it matters.
  EXPECT_LT(nearest, kJob.toolRadius + kFilletTol);
  EXPECT_TRUE(offLevels.empty()) << offLevels;
}

// The folder, in the job's folder, of the committed sector turned half a turn about Z: the blade stands along -X,
// on the other side of the hub's axis, and its side profile with it.
constexpr const char* kTurnedFolder = "turned";

std::map<std::string, std::string> turnedGeometry() {
  const std::string at = std::string(kTurnedFolder) + "/" + sj::kFolder + "/";
  return {{"*SURFACE", at + sj::kBladeFile},
          {"*HUB_SURFACE_UNTRIMMED", at + sj::kHubFile},
          {"*APPROX", at + sj::kPartStlFile},
          {"*EXTRA_TQD", at + sj::kNeighboursFile},
          {"*PROFIL", at + sj::kSideProfileFile}};
}

// A run of the turned sector seen in the committed sector's frame.
void turnBackHalfTurn(JobRun& r) {
  for (Move& m : r.moves)
    for (double* v : {m.tip, m.axis}) v[0] = -v[0], v[1] = -v[1];
}

// The way the ball goes round the blade on each "3dPath" layer, seen from the blade's tip (+X): the sign of its
// angular travel about the section's centre in the YZ plane; 0 for a layer that turns less than a tenth of a turn
// (a section along an edge).
std::vector<int> waysRoundTheBlade(const JobRun& r) {
  std::vector<double> turned(static_cast<std::size_t>(r.paths), 0.0);
  std::vector<double> last(static_cast<std::size_t>(r.paths), 0.0);
  std::vector<char> begun(static_cast<std::size_t>(r.paths), 0);
  for (const Move& m : r.moves) {
    if (m.path < 0 || !m.feed) continue;
    const std::size_t k = static_cast<std::size_t>(m.path);
    double c[3];
    ballCentre(m, c);
    const double angle = std::atan2(c[2], c[1]);
    if (begun[k]) turned[k] += std::remainder(angle - last[k], 2.0 * std::numbers::pi);
    last[k] = angle;
    begun[k] = 1;
  }
  std::vector<int> ways;
  for (const double a : turned) ways.push_back(std::fabs(a) < 0.2 * std::numbers::pi ? 0 : (a > 0.0 ? 1 : -1));
  return ways;
}

// The share of fillet points whose tool axis leans, seen from the blade's tip, the way its layer goes round the
// blade: the axis against the blade section's tangent at the point nearest to the ball. -1 without such points.
double shareLeaningAhead(const JobRun& r) {
  static const std::vector<std::array<double, 2>> section = bladeSection();
  const std::vector<int> ways = waysRoundTheBlade(r);
  int counted = 0, ahead = 0;
  for (const std::size_t i : filletPoints(r)) {
    const Move& m = r.moves[i];
    const int way = ways[static_cast<std::size_t>(m.path)];
    if (way == 0) continue;
    double c[3];
    ballCentre(m, c);
    // The unit normal from the nearest section point to the centre; the tangent is it turned a quarter about +X.
    double best = 1e300, ny = 0.0, nz = 0.0;
    for (std::size_t k = 1; k < section.size(); ++k) {
      const auto& a = section[k - 1];
      const auto& b = section[k];
      const double ex = b[0] - a[0], ez = b[1] - a[1], len2 = ex * ex + ez * ez;
      const double t = len2 > 0.0 ? std::clamp(((c[1] - a[0]) * ex + (c[2] - a[1]) * ez) / len2, 0.0, 1.0) : 0.0;
      const double dy = c[1] - a[0] - t * ex, dz = c[2] - a[1] - t * ez, d = std::hypot(dy, dz);
      if (d < best && d > 0.0) best = d, ny = dy / d, nz = dz / d;
    }
    ++counted;
    if (way * (ny * m.axis[2] - nz * m.axis[1]) > 0.0) ++ahead;
  }
  return counted > 0 ? double(ahead) / counted : -1.0;
}

// Job variants through the module: what each run sends and how it ends.
struct Variant {
  const char* name;
  const char* job;  // the committed job it changes
  std::map<std::string, std::string> keywords;
  int stopAtContour;  // the host asks for a stop when this auxiliary contour ends (0: never)
  int status;
  int levels;
  int spiral;           // message 5803 (a spiral was made): 1, 0, or -1 when either may be
  bool turned = false;  // run on the turned sector, checked turned back
  int way = 1;          // the way round the blade against the committed job's with *CLIMB 1: 1 the same, -1 the other
};

TEST_F(SampleJob, JobVariants) {
  ASSERT_EQ(sj::writeSectorJob((dir_.path / kTurnedFolder).string(), kJob, 180.0), 0);
  const Variant variants[] = {
      // A stock narrower than a step: one pass, no spiral.
      {"one pass", "fillet_job.CFG", {{"*STOCK_WIDTH", "0.5"}}, 0, 0, 1, 0},
      // A stop while the first level is sent: the level built so far is still emitted, the run ends stopped.
      {"stop in the first level", "fillet_job.CFG", {}, 1, 100, 1, -1},
      // Edge curves from the levels instead of the blade.
      {"edges from the levels", "fillet_job.CFG", {{"*EDGE_METHOD", "3"}}, 0, 0, 3, 1},
      // Without the holder check the holder that collides passes every path.
      {"colliding holder unchecked", "fillet_job_collide.CFG", {{"*COLL_CHECK", "0"}}, 0, 0, 1, 0},
      // The blade on the other side of the hub's axis (the profile on the negative side): the same part turned on
      // the table, milled the same way round, the tool leaning the same way.
      {"negative side", "fillet_job.CFG", {}, 0, 0, 3, 1, true, 1},
      // And with *CLIMB 0: the levels reversed for the side and again for *CLIMB 0 keep the way they were built,
      // which is the other way round the blade; the tilt turns with it, so the tool still leans the way it goes.
      {"negative side, *CLIMB 0", "fillet_job.CFG", {{"*CLIMB", "0"}}, 0, 0, 3, 1, true, -1},
  };
  const std::vector<Triangle9>& tris = kx::testing::jobTriangles(dir_.path);
  Host host(dir_.path);
  ASSERT_TRUE(host.ok());
  // The first variant is the committed job on the positive side with *CLIMB 1: the ways of the others are taken
  // against its way.
  int firstWay = 0;
  double firstLean = -1.0;
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    // The leads stay on the fillet.
    std::map<std::string, std::string> keywords = v.keywords;
    keywords["*MACRO_SLEN"] = keywords["*MACRO_ELEN"] = "0";
    if (v.turned) keywords.merge(turnedGeometry());
    writeVariant(dir_.path, v.job, "variant.CFG", keywords);
    JobRun r = host.run("variant.CFG", 8, v.stopAtContour);
    if (v.turned) turnBackHalfTurn(r);
    EXPECT_EQ(r.status, v.status);
    EXPECT_EQ(r.contours, 2 * v.levels);
    if (v.spiral >= 0) {
      EXPECT_EQ(r.has(5803), v.spiral == 1);
    }
    EXPECT_FALSE(r.has(6007));
    EXPECT_GT(r.paths, 0);
    // No gouge at any emitted position.
    std::vector<double> clear(r.moves.size());
#pragma omp parallel for schedule(dynamic, 16)
    for (std::size_t i = 0; i < r.moves.size(); ++i) {
      double c[3];
      ballCentre(r.moves[i], c);
      clear[i] = kx::testing::nearestTriangleDistance(tris, c, kJob.toolRadius + 1.0);
    }
    for (std::size_t i = 0; i < r.moves.size(); ++i)
      EXPECT_GE(clear[i], kJob.toolRadius - kFilletTol) << "move " << i << " of path " << r.moves[i].path;
    const std::string off = expectOnFillet(r);
    EXPECT_TRUE(off.empty()) << off;
    // Every layer that goes round the blade goes the same way, and the tool axis leans the way it goes.
    int way = 0, mixed = 0;
    for (const int w : waysRoundTheBlade(r)) {
      if (w != 0 && way != 0 && w != way) ++mixed;
      if (w != 0 && way == 0) way = w;
    }
    EXPECT_EQ(mixed, 0);
    const double lean = shareLeaningAhead(r);
    EXPECT_GT(std::fabs(lean - 0.5), 0.4) << "share leaning ahead " << lean;
    if (&v == variants) firstWay = way, firstLean = lean;
    EXPECT_NE(way, 0);
    EXPECT_EQ(way, v.way * firstWay);
    EXPECT_EQ(lean > 0.5, firstLean > 0.5) << "share leaning ahead " << lean << ", first variant's " << firstLean;
  }
}

}  // namespace
