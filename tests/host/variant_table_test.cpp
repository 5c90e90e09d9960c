// Real blades and platforms end to end through the module: the twisted blade over each hub the generator makes, the
// ruled hubs and shroud in the orders a file may write them, and keyword branches the sample job never takes
// (complete runs to the shrouds, contact paths). Each variant is checked against the generator's
// sheets by brute force alone: the ball on the blade, between the first and the last level from its platforms,
// clear of part and neighbours along every move, the holder clear, every path round the blade the same way as on
// the cone, and the same moves at one thread as at eight.
// The oblique hub, which no platform model fits, is refused with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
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
using kx::testing::ballCentre;
using kx::testing::Host;
using kx::testing::JobRun;
using kx::testing::kPrecision;
using kx::testing::Move;
using kx::testing::Probe;
using kx::testing::Triangle9;
using kx::testing::twistedBlade;
using kx::testing::twistedOnHub;
using kx::testing::withShroud;

constexpr double kR = sj::kJob.toolRadius;
// The STL files are coarser than the sample job's: the checks below allow for it.
constexpr double kChordError = kx::testing::kVariantChordError;
// The ball on the blade, as the sample job's acceptance allows: facets, resampling and interpolation.
constexpr double kBladeTol = 3 * kPrecision + kChordError;
// Within the levels: the level is traced against the blade's facets (within *PRECISION of its surfaces) and the
// lift then takes the ball out of the part's facets (within the chord error) along the tool axis, which at
// *SIDE_ANGLE 70 raises it from the hub by 1 / cos 70 degrees times the depth it had.
const double kLevelTol = (kPrecision + kChordError) / std::cos(70.0 * std::numbers::pi / 180.0);
// Grid of the sheets' triangles for the distances: its sagitta stays far below the tolerances.
constexpr int kSheetGrid = 100;
// Ball positions along every move at most this far apart: every centre of a move lies within R / 8 of one.
constexpr double kProbeStep = 0.25 * kR;
// Into the part's facets (the STL the module reads itself): the lift out of the part leaves no more than its own
// resolution. Contact paths are held to it; the other variants to kBladeTol.
constexpr double kLiftTol = 0.002;

struct Variant {
  std::string name;
  sj::JobTable table;
  std::map<std::string, std::string> keywords;
  double stock = 0.0;   // *STOCK_WIDTH: levels from R to R + stock above the hub
  bool shroud = false;  // complete run: levels from the hub to the shroud
  const char* job = "fillet_job.CFG";
  // Another file order of a variant the sanitizer build runs already: the same code, other geometry, checked in
  // the optimised build only, where it takes a second instead of a minute.
  bool optimisedOnly = false;
  // How far the ball may go into the part along the moves.
  double gougeTol = kBladeTol;
};

// The variant with contact paths: pushed against the side profile, then lifted out of the part like every path.
Variant withContact(Variant v) {
  v.name += "Contact";
  v.keywords["*CURVE_CONTACT"] = "1";
  v.gougeTol = kLiftTol;
  return v;
}

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

// The eight orders a file may write a ruled sheet in (the generator's order bits).
const char* const kOrderNames[8] = {"AsBuilt",    "UVSwapped",           "BottomUp",           "BottomUpUVSwapped",
                                    "OtherFirst", "OtherFirstUVSwapped", "OtherFirstBottomUp", "AllReversed"};

// Complete runs across a passage of 60: hub, middle and shroud level and one level between on either side. They go
// without the holder check: the tool reaches 45 out of the holder along the side angle's 20 degrees from the
// blade's span, so from the levels next to the middle the cutter alone reaches past the platform it leans toward,
// and the holder behind it past the other one too: no holder is clear in such a passage.
const std::map<std::string, std::string> kComplete = {{"*COMPLETE", "1"}, {"*HORIZUSTEL", "20"}, {"*COLL_CHECK", "0"}};

std::vector<Variant> variants() {
  std::vector<Variant> out = {
      {"TwistedOnCylinder", twistedBlade(), {}, 1.0},
      {"TwistedOnCone", twistedBlade(sj::kConeJob), {}},
      {"TwistedOnPlane", twistedOnHub(sj::HubShape::kPlane), {}},
      {"RuledHub", twistedOnHub(sj::HubShape::kRuled, 0), {}},
      {"RuledHubUVSwapped", twistedOnHub(sj::HubShape::kRuled, 1), {}},
      {"RuledHubBottomUp", twistedOnHub(sj::HubShape::kRuled, 2), {}},
      {"RuledHubOtherBoundaryFirst", twistedOnHub(sj::HubShape::kRuled, 4), {}},
      {"InvertStep", twistedBlade(), {{"*INVERT_STEP", "1"}}, 1.0},
      withContact({"Curve", twistedBlade(), {}}),
      {"PlanarShroud", withShroud(twistedBlade(), sj::ShroudShape::kPlane, 160.0), kComplete, 0.0, true},
      {"TiltedShroud", withShroud(twistedBlade(), sj::ShroudShape::kTiltedPlane, 168.0), kComplete, 0.0, true},
      {"RoundShroudOverPlanarHub", withShroud(twistedOnHub(sj::HubShape::kPlane), sj::ShroudShape::kRound, 160.0),
       kComplete, 0.0, true},
  };
  // The twisted ruled hub in every order, alone and under each kind of shroud, and the twisted ruled shroud in every
  // order over the cone: the same part and job whatever order the files take.
  for (int order = 0; order < 8; ++order) {
    const std::string name = kOrderNames[order];
    const std::size_t from = out.size();
    const sj::JobTable ruled = twistedOnHub(sj::HubShape::kTwistedRuled, order);
    Variant minimal{"TwistedRuledHub" + name + "Minimal", ruled, {}};
    minimal.job = "fillet_job_minimal.CFG";
    out.push_back(minimal);
    out.push_back({"TwistedRuledHub" + name, ruled, {}, 1.0});
    out.push_back({"TwistedRuledHub" + name + "UnderPlane", withShroud(ruled, sj::ShroudShape::kTiltedPlane, 158.0),
                   kComplete, 0.0, true});
    out.push_back({"TwistedRuledHub" + name + "UnderRound", withShroud(ruled, sj::ShroudShape::kRound, 158.0),
                   kComplete, 0.0, true});
    sj::JobTable twistedShroud = withShroud(ruled, sj::ShroudShape::kTwistedRuled, 160.0);
    twistedShroud.shroudOrder = 7 - order;
    out.push_back({"TwistedRuledHub" + name + "UnderTwisted", twistedShroud, kComplete, 0.0, true});
    sj::JobTable overCone = withShroud(twistedBlade(sj::kConeJob), sj::ShroudShape::kTwistedRuled, 160.0);
    overCone.shroudOrder = order;
    out.push_back({"TwistedRuledShroud" + name + "OverCone", overCone, kComplete, 0.0, true});
    // The sanitizer build takes the order with every direction turned.
    for (std::size_t k = from; k < out.size(); ++k) out[k].optimisedOnly = order != 7;
    // Contact paths over the twisted ruled hub and in a complete run to a shroud: the sanitizer build runs them over
    // the cylinder.
    out.push_back(withContact({"TwistedRuledHub" + name, ruled, {}, 1.0}));
    out.back().optimisedOnly = true;
  }
  for (const sj::ShroudShape shroud : {sj::ShroudShape::kTiltedPlane, sj::ShroudShape::kRound}) {
    out.push_back(
        withContact({shroud == sj::ShroudShape::kRound ? "TwistedRuledHubUnderRound" : "TwistedRuledHubUnderPlane",
                     withShroud(twistedOnHub(sj::HubShape::kTwistedRuled, 0), shroud, 158.0), kComplete, 0.0, true}));
    out.back().optimisedOnly = true;
  }
  return out;
}

// Which way the moves run round the blade: along each step between fillet points of one path, the side the blade
// lies on (from the ball centre to its nearest blade point) turned toward the travel, summed as the cross
// product's x. Positive: clockwise seen along +X. 0 when the path travels less than minLength round the blade
// (leads, transitions).
int travelSense(const JobRun& r, const std::vector<std::size_t>& moves, const std::vector<std::array<double, 3>>& away,
                double minLength) {
  double turn = 0.0;
  for (std::size_t k = 0; k + 1 < moves.size(); ++k) {
    if (moves[k + 1] != moves[k] + 1) continue;
    const double* a = r.moves[moves[k]].tip;
    const double* b = r.moves[moves[k + 1]].tip;
    const std::array<double, 3>& n = away[k];
    const double len = std::hypot(n[1], n[2]);
    if (len < 1e-9) continue;
    turn += (n[1] * (b[2] - a[2]) - n[2] * (b[1] - a[1])) / len;
  }
  return turn > minLength ? 1 : turn < -minLength ? -1 : 0;
}

std::vector<Triangle9> gridTriangles(const std::vector<sj::Sheet>& sheets) {
  std::vector<Triangle9> out;
  for (const auto& t : sj::sheetGridTriangles(sheets, kSheetGrid)) out.push_back(t);
  return out;
}

class VariantTable : public kx::testing::ScratchFolderTest<Variant> {};

TEST_P(VariantTable, CleanProvenFilletPath) {
  const Variant& v = GetParam();
  if (v.optimisedOnly && kx::testing::kSanitized) GTEST_SKIP() << "another file order: run in the optimised build";
  ASSERT_EQ(sj::writeSectorJob(dir_.path.string(), v.table), 0);
  fs::copy_file(fs::path(KX_SOURCE_DIR) / "examples" / v.job, dir_.path / v.job);
  std::map<std::string, std::string> keywords = v.keywords;
  keywords["*STOCK_WIDTH"] = std::to_string(v.stock);
  // The leads stay on the fillet.
  keywords["*MACRO_SLEN"] = keywords["*MACRO_ELEN"] = "0";
  if (v.shroud) keywords["*SHROUD_TQD"] = std::string(sj::kFolder) + "/" + sj::kShroudFile;
  kx::testing::writeVariant(dir_.path, v.job, "variant.CFG", keywords);

  Host host(dir_.path);
  ASSERT_TRUE(host.ok());
  const JobRun r = host.run("variant.CFG", 8);
  const JobRun one = host.run("variant.CFG", 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.has(6007));
  ASSERT_GT(r.paths, 0);
  // The first run of a process sends its first point in full, the second only what changed, so the host draws
  // the first move from what it held before: from there on the moves agree to the bit, and the records' count.
  EXPECT_EQ(r.records.size(), one.records.size());
  ASSERT_EQ(r.moves.size(), one.moves.size());
  for (std::size_t i = 1; i < r.moves.size(); ++i) {
    const Move& a = r.moves[i];
    const Move& b = one.moves[i];
    const bool same = a.feed == b.feed && a.path == b.path && std::equal(a.tip, a.tip + 3, b.tip) &&
                      std::equal(a.axis, a.axis + 3, b.axis);
    ASSERT_TRUE(same) << "8 and 1 threads differ at move " << i;
  }

  const std::vector<Triangle9> blade = gridTriangles(sj::bladeSheets(v.table));
  const std::vector<Triangle9> hub = gridTriangles({sj::platformHubSheet(v.table)});
  const std::vector<Triangle9> shroud = gridTriangles(sj::shroudSheets(v.table));

  // On the fillet: the ball touches the blade and lies between the first and the last level.
  const std::vector<std::size_t> fillet = kx::testing::filletPoints(r);
  EXPECT_GT(fillet.size(), 100u);
  constexpr double kReach = 3 * kR;
  const double platformReach = kR + v.stock + 1.0;
  std::vector<double> toBlade(fillet.size()), toHub(fillet.size()), toShroud(fillet.size(), platformReach);
  // From the nearest blade point to the ball centre.
  std::vector<std::array<double, 3>> away(fillet.size(), {0.0, 0.0, 0.0});
#pragma omp parallel for schedule(dynamic, 16)
  for (std::size_t i = 0; i < fillet.size(); ++i) {
    double c[3], q[3];
    ballCentre(r.moves[fillet[i]], c);
    std::copy(c, c + 3, q);
    toBlade[i] = kx::testing::nearestTriangleDistance(blade, c, kReach, q);
    for (int k = 0; k < 3; ++k) away[i][static_cast<std::size_t>(k)] = c[k] - q[k];
    // Farther than the levels reach is outside them, whatever the distance.
    toHub[i] = kx::testing::nearestTriangleDistance(hub, c, platformReach);
    if (!shroud.empty()) toShroud[i] = kx::testing::nearestTriangleDistance(shroud, c, platformReach);
  }
  int offBlade = 0, outside = 0;
  for (std::size_t i = 0; i < fillet.size(); ++i) {
    const Move& m = r.moves[fillet[i]];
    if (std::fabs(toBlade[i] - kR) > kBladeTol && ++offBlade <= 5)
      ADD_FAILURE() << "off the blade: move " << fillet[i] << " tip (" << m.tip[0] << ", " << m.tip[1] << ", "
                    << m.tip[2] << ") blade distance " << toBlade[i];
    // With stock 0 the one level is the finishing one: inside, the ball touches the hub as it touches the blade,
    // so the fillet is cut, not only left ungouged.
    const bool inside = v.shroud ? toHub[i] > kR - kLevelTol && toShroud[i] > kR - kLevelTol
                                 : toHub[i] > kR - kLevelTol && toHub[i] < kR + v.stock + kLevelTol;
    if (!inside && ++outside <= 5)
      ADD_FAILURE() << "outside the levels: move " << fillet[i] << " tip (" << m.tip[0] << ", " << m.tip[1] << ", "
                    << m.tip[2] << ") hub distance " << toHub[i] << ", shroud distance " << toShroud[i];
  }
  EXPECT_EQ(offBlade, 0) << "of " << fillet.size();
  EXPECT_EQ(outside, 0) << "of " << fillet.size();

  // Climb milling on this side of the blade: every path that goes round it, or along a part of it, runs clockwise
  // seen along +X, as on the cone, whatever the platforms' kinds and the order their files are written in.
  std::map<int, std::pair<std::vector<std::size_t>, std::vector<std::array<double, 3>>>> byPath;
  for (std::size_t i = 0; i < fillet.size(); ++i) {
    auto& [moves, sides] = byPath[r.moves[fillet[i]].path];
    moves.push_back(fillet[i]);
    sides.push_back(away[i]);
  }
  int round = 0;
  for (const auto& [path, steps] : byPath) {
    // A level round the blade travels some 180 mm, a feed section along an edge a few.
    const int sense = travelSense(r, steps.first, steps.second, 2.0);
    if (sense == 0) continue;
    ++round;
    EXPECT_EQ(sense, 1) << "path " << path << " runs counter-clockwise";
  }
  EXPECT_GT(round, 0);

  // No gouge, no holder hit: at every position and along every move.
  const std::vector<Triangle9> tris = kx::testing::partAndNeighbours(dir_.path / sj::kFolder);
  const std::vector<Probe> all = kx::testing::probes(r, kProbeStep);
  const std::vector<kx::testing::RoundSection> holder =
      kx::testing::holderSections(sj::kJob.totalToolLength, sj::kJob.diameter1, sj::kJob.diameter2);
  std::vector<double> clear(all.size());
  std::vector<char> holderHit(all.size());
#pragma omp parallel for schedule(dynamic, 16)
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Probe& p = all[i];
    clear[i] = kx::testing::nearestTriangleDistance(tris, p.centre, kR + 1.0);
    double tip[3];
    for (int k = 0; k < 3; ++k) tip[k] = p.centre[k] - kR * p.axis[k];
    // No holder fits a complete run's passage (see kComplete).
    holderHit[i] = !v.shroud && kx::testing::sectionsMeetTriangles(holder, tip, p.axis, tris);
  }
  int gouges = 0, hits = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Probe& p = all[i];
    if (clear[i] < kR - v.gougeTol && ++gouges <= 5)
      ADD_FAILURE() << "gouge: move " << p.move << " centre (" << p.centre[0] << ", " << p.centre[1] << ", "
                    << p.centre[2] << ") distance " << clear[i];
    if (holderHit[i] && ++hits <= 5)
      ADD_FAILURE() << "holder hit: move " << p.move << " centre (" << p.centre[0] << ", " << p.centre[1] << ", "
                    << p.centre[2] << ")";
  }
  EXPECT_EQ(gouges, 0) << "of " << all.size();
  EXPECT_EQ(hits, 0) << "of " << all.size();
}

std::string variantName(const ::testing::TestParamInfo<Variant>& p) { return p.param.name; }

INSTANTIATE_TEST_SUITE_P(Jobs, VariantTable, ::testing::ValuesIn(variants()), variantName);

// The platform's class and refusal as the run reports them.
constexpr long kRotationalSurfaceOk = 5801;
constexpr long kRuledSurfaceOk = 5806;
constexpr long kPlatformDoesNotFit = 5164;

struct ObliqueOrder {
  const char* name;
  int ruledOrder;
};

void PrintTo(const ObliqueOrder& o, std::ostream* os) { *os << o.name; }

class ObliqueHub : public kx::testing::ScratchFolderTest<ObliqueOrder> {};

// The twisted blade on the oblique hub: circles level in their planes z = const about centres on a line that leans
// from Z. No surface of revolution, whichever way the file writes it: the run must not trace its levels on one
// about the leaning line (they would stand off blade and hub, the fillet left uncut without a word). The hub is
// ruled, but its rulings run along the blade where the ruled platform needs them across it: the run refuses the
// platform and says so, emits no path, and does the same at one thread and at eight, and again in the process.
TEST_P(ObliqueHub, IsRuledAndRefusedNotMachinedAsRevolved) {
  sj::JobTable t = twistedOnHub(sj::HubShape::kOblique, GetParam().ruledOrder);
  // The blade's root below the hub along the whole section, as on the cone.
  t.bladeRootX = 85.0;
  ASSERT_EQ(sj::writeSectorJob(dir_.path.string(), t), 0);
  fs::copy_file(fs::path(KX_SOURCE_DIR) / "examples" / "fillet_job.CFG", dir_.path / "fillet_job.CFG");
  kx::testing::writeVariant(dir_.path, "fillet_job.CFG", "variant.CFG",
                            {{"*STOCK_WIDTH", "0"}, {"*MACRO_SLEN", "0"}, {"*MACRO_ELEN", "0"}});
  Host host(dir_.path);
  ASSERT_TRUE(host.ok());
  const JobRun r = host.run("variant.CFG", 8);
  EXPECT_TRUE(r.has(kRuledSurfaceOk));
  EXPECT_FALSE(r.has(kRotationalSurfaceOk));
  EXPECT_TRUE(r.has(kPlatformDoesNotFit));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.paths, 0);
  EXPECT_EQ(r.contours, 0);
  EXPECT_EQ(std::count_if(r.moves.begin(), r.moves.end(), [](const Move& m) { return m.feed; }), 0);
  // The second and the third run of the process, at one thread and at eight: the same records to the byte.
  const JobRun one = host.run("variant.CFG", 1);
  const JobRun again = host.run("variant.CFG", 8);
  std::string where;
  EXPECT_TRUE(kx::testing::sameRecords(one, again, where)) << "1 and 8 threads differ: " << where;
  EXPECT_EQ(one.messages, r.messages);
  EXPECT_EQ(one.status, r.status);
}

INSTANTIATE_TEST_SUITE_P(Orders, ObliqueHub,
                         ::testing::Values(ObliqueOrder{"AsBuilt", 0}, ObliqueOrder{"UVSwappedBothReversed", 7},
                                           ObliqueOrder{"UVSwapped", 1}),
                         [](const ::testing::TestParamInfo<ObliqueOrder>& p) { return std::string(p.param.name); });

}  // namespace
