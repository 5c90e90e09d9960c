/*
 * Tests for the free-line corridor: creation, insertion, growth and reserve, merging fitted
 * points, scaling, and the call and log dumps. Most corridors are built by corridorOver with
 * limits that are straight lines in the parameter, so every interpolated limit can be checked
 * against a closed form. A Snapshot taken before an operation that must fail is compared
 * afterwards, and allocation budgets make each allocation fail in turn. Dumps are written into a
 * scratch working directory and read back byte for byte, once more under a comma locale.
 */
#include "orient/corridor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "tests/alloc_failure.h"
#include "tests/cycle/scratch_files.h"
#include "tests/platform/comma_locale.h"

namespace kx {
namespace {

using Vec = std::vector<double>;
using Flags = std::vector<std::int32_t>;

// Limits that are straight lines in the parameter, so an interpolated limit has a closed form.
double lowerAt(double t) { return 10.0 * t; }
double upperAt(double t) { return 5.0 + 20.0 * t; }

// A corridor over the parameters with the linear limits and the given values (0 when none).
CorridorPtr corridorOver(const Vec& params, const Vec& values = {}, const Flags& flags = {}) {
  const auto n = static_cast<std::int32_t>(params.size());
  // The CorridorPtr owns the corridor, and create already sets count to n, so only the arrays are
  // filled here.
  CorridorPtr c(freeLineCorridorCreate(n));
  for (std::int32_t i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    c->param[i] = params[k];
    c->lower[i] = lowerAt(params[k]);
    c->upper[i] = upperAt(params[k]);
    c->value[i] = values.empty() ? 0.0 : values[k];
    c->flag[i] = flags.empty() ? 0 : flags[k];
    // Summing the flags keeps inserted equal to the number of flagged samples, which the merge
    // test checks against its expected flags.
    c->inserted += c->flag[i];
  }
  return c;
}

// Everything a failed operation must leave as it was.
struct Snapshot {
  // Capacity is compared as a number, but the arrays are copied only up to count, so slots beyond
  // the live samples may differ without breaking equality.
  std::int32_t capacity, count, inserted;
  double eps;
  Vec param, lower, upper, value;
  Flags flag;
  explicit Snapshot(const FreeLineCorridor& c)
      : capacity(c.capacity),
        count(c.count),
        inserted(c.inserted),
        eps(c.eps),
        param(c.param.get(), c.param.get() + c.count),
        lower(c.lower.get(), c.lower.get() + c.count),
        upper(c.upper.get(), c.upper.get() + c.count),
        value(c.value.get(), c.value.get() + c.count),
        flag(c.flag.get(), c.flag.get() + c.count) {}
  // The defaulted comparison checks every member, with the vectors compared element by element;
  // the values used are finite, so no NaN can make two equal snapshots differ.
  bool operator==(const Snapshot&) const = default;
};

Vec paramsOf(const FreeLineCorridor& c) { return {c.param.get(), c.param.get() + c.count}; }
Flags flagsOf(const FreeLineCorridor& c) { return {c.flag.get(), c.flag.get() + c.count}; }

// Creation reserves four slots per sample, so three samples give capacity 12, and all 12 slots are
// zero, including the unused ones.
TEST(FreeLineCorridorCreate, CapacityFourTimesTheSamplesAllZero) {
  CorridorPtr c(freeLineCorridorCreate(3));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->count, 3);
  EXPECT_EQ(c->capacity, 12);
  EXPECT_EQ(c->eps, 0.05);
  EXPECT_EQ(c->inserted, 0);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(c->param[i], 0.0);
    EXPECT_EQ(c->lower[i], 0.0);
    EXPECT_EQ(c->upper[i], 0.0);
    EXPECT_EQ(c->value[i], 0.0);
    EXPECT_EQ(c->flag[i], 0);
  }
  // A negative size yields null, and freeing null must be accepted without effect.
  EXPECT_EQ(freeLineCorridorCreate(-1), nullptr);
  freeLineCorridorFree(nullptr);
}

TEST(FreeLineCorridorCreate, FailedAllocationAtEveryStepGivesNull) {
  // With a budget of 0 to 5 allocations, creation of four samples must return null rather than a
  // half-built corridor; a budget of 6 is enough.
  for (int budget = 0; budget <= 5; ++budget) {
    test::AllocationBudget limited(budget);
    EXPECT_EQ(freeLineCorridorCreate(4), nullptr) << "budget " << budget;
  }
  test::AllocationBudget enough(6);
  CorridorPtr c(freeLineCorridorCreate(4));
  EXPECT_NE(c, nullptr);
}

// Samples at 0, 1, 2 with values 100, 101, 102.
TEST(FreeLineCorridorInsert, PlaceAndLimitsOfTheNewSample) {
  struct Case {
    const char* name;
    double t;
    int place;
    double lower, upper;
  };
  // The new sample goes before any sample whose parameter it equals or exceeds by at most 1e-5.
  // For example, 1.25 lands at index 2, between 1 and 2, with limits 12.5 and 30.
  const std::vector<Case> cases = {
      {"below every sample: limits of the next", -1.0, 0, lowerAt(0), upperAt(0)},
      {"above every sample: limits of the last", 3.0, 3, lowerAt(2), upperAt(2)},
      {"between two: interpolated", 1.25, 2, lowerAt(1.25), upperAt(1.25)},
      {"equal parameter: before it", 1.0, 1, lowerAt(1), upperAt(1)},
      {"just above a sample, within 1e-5: before it", 1.0 + 5e-6, 1, lowerAt(1.0 + 5e-6), upperAt(1.0 + 5e-6)},
      {"just above the tolerance: after it", 1.0 + 2e-5, 2, lowerAt(1.0 + 2e-5), upperAt(1.0 + 2e-5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CorridorPtr k = corridorOver({0, 1, 2}, {100, 101, 102});
    ASSERT_EQ(freeLineCorridorInsert(k.get(), c.t, 7.0), 1);
    ASSERT_EQ(k->count, 4);
    EXPECT_EQ(k->inserted, 1);
    EXPECT_EQ(k->capacity, 12);
    const auto p = c.place;
    EXPECT_EQ(k->param[p], c.t);
    EXPECT_EQ(k->value[p], 7.0);
    EXPECT_EQ(k->flag[p], 1);
    EXPECT_NEAR(k->lower[p], c.lower, 1e-9);
    EXPECT_NEAR(k->upper[p], c.upper, 1e-9);
    // The old samples keep their order and contents around it.
    int old = 0;
    for (int i = 0; i < 4; ++i) {
      if (i == p) continue;
      EXPECT_EQ(k->param[i], old);
      EXPECT_EQ(k->value[i], 100 + old);
      EXPECT_EQ(k->lower[i], lowerAt(old));
      EXPECT_EQ(k->flag[i], 0);
      ++old;
    }
  }
}

TEST(FreeLineCorridorInsert, FullCorridorGrowsByHalf) {
  // Each insert is 1 more than the last, so the samples are appended. The count goes 2, 3, 4
  // within capacity 4; the fifth sample grows it by half to 6, the seventh to 9, and the tenth to
  // 9 + 9/2 = 13 in integer division.
  CorridorPtr c = corridorOver({0});  // capacity 4
  const std::vector<std::int32_t> capacities = {4, 4, 4, 6, 6, 9, 9, 9, 13};
  for (std::size_t k = 0; k < capacities.size(); ++k) {
    ASSERT_EQ(freeLineCorridorInsert(c.get(), 1.0 + static_cast<double>(k), 0.0), 1);
    EXPECT_EQ(c->capacity, capacities[k]) << "insert " << k;
  }
  EXPECT_EQ(c->count, 10);
  EXPECT_EQ(c->inserted, 9);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(c->param[i], i);
  // An appended sample copies the limits of the last sample; since each of those was itself
  // copied, sample 9 carries sample 0's limits.
  EXPECT_EQ(c->lower[9], lowerAt(0));  // the appended samples carry the first sample's limits on
}

// An empty corridor has no neighbour to take limits from, so the insert is refused with -1 and
// nothing changes.
TEST(FreeLineCorridorInsert, EmptyOrNullCorridorIsRefused) {
  CorridorPtr c(freeLineCorridorCreate(0));
  ASSERT_NE(c, nullptr);
  const Snapshot before(*c);
  EXPECT_EQ(freeLineCorridorInsert(c.get(), 1.0, 2.0), -1);
  EXPECT_EQ(Snapshot(*c), before);
  EXPECT_EQ(freeLineCorridorInsert(nullptr, 1.0, 2.0), -1);
}

TEST(FreeLineCorridorGrowth, FailedAllocationLeavesTheCorridorUsable) {
  // Insert into a full corridor.
  for (int budget = 0; budget <= 4; ++budget) {
    // Four samples give capacity 16, and the twelve inserts fill it, so the next insert has to
    // grow the arrays.
    CorridorPtr c = corridorOver({0, 1, 2, 3}, {5, 6, 7, 8});  // capacity 16
    for (int k = 0; k < 12; ++k) ASSERT_EQ(freeLineCorridorInsert(c.get(), 4.0 + k, 0.0), 1);
    ASSERT_EQ(c->count, c->capacity);
    const Snapshot before(*c);
    {
      test::AllocationBudget limited(budget);
      EXPECT_EQ(freeLineCorridorInsert(c.get(), 0.5, 1.0), -1) << "budget " << budget;
    }
    // A growth that fails part way must leave count, capacity and every array as they were, and
    // the same insert must then succeed, growing 16 by half to 24.
    EXPECT_EQ(Snapshot(*c), before) << "budget " << budget;
    EXPECT_EQ(freeLineCorridorInsert(c.get(), 0.5, 1.0), 1);
    EXPECT_EQ(c->count, 17);
    EXPECT_EQ(c->capacity, 24);
  }
  // Reserve.
  for (int budget = 0; budget <= 4; ++budget) {
    CorridorPtr c = corridorOver({0, 1, 2}, {5, 6, 7});
    const Snapshot before(*c);
    {
      test::AllocationBudget limited(budget);
      EXPECT_EQ(freeLineCorridorReserve(c.get(), 40), -1) << "budget " << budget;
    }
    EXPECT_EQ(Snapshot(*c), before);
    EXPECT_EQ(freeLineCorridorInsert(c.get(), 1.5, 0.0), 1);
  }
  CorridorPtr c = corridorOver({0, 1, 2}, {5, 6, 7});
  // Reserving less than the capacity succeeds without shrinking; reserving more sets the capacity
  // exactly to the request and keeps the samples.
  ASSERT_EQ(freeLineCorridorReserve(c.get(), 5), 1);  // below the capacity: nothing changes
  EXPECT_EQ(c->capacity, 12);
  ASSERT_EQ(freeLineCorridorReserve(c.get(), 40), 1);
  EXPECT_EQ(c->capacity, 40);
  EXPECT_EQ(paramsOf(*c), (Vec{0, 1, 2}));
  EXPECT_EQ(c->value[2], 7.0);
}

// The fitted curve is the line v = 2t + 1, so every value read off it has a closed form; the limits
// are straight lines, so an interpolated limit has one too.
TEST(FreeLineCorridorMerge, SamplesAndPointsFoldedTogether) {
  struct Case {
    const char* name;
    Vec corridor;
    Flags flags;
    std::int32_t start;
    Vec points;  // parameters; the values lie on the line
    Vec expected;
    Flags expectedFlags;
  };
  // Eps is 0.05. A point within eps after a sample is dropped, one within eps before a sample
  // merges into it, and any other point becomes a flagged sample. Ends may be up to 0.001 off the
  // corridor's ends; 0.0011 is refused in the next test.
  const std::vector<Case> cases = {
      {"a point between two samples is added",
       {0, 1, 2, 3, 4},
       {},
       0,
       {0, 1.5, 4},
       {0, 1, 1.5, 2, 3, 4},
       {0, 0, 1, 0, 0, 0}},
      {"a point within eps after a sample is dropped",
       {0, 1, 2, 3, 4},
       {},
       0,
       {0, 1.03, 4},
       {0, 1, 2, 3, 4},
       {0, 0, 0, 0, 0}},
      {"a point within eps before a sample moves onto it",
       {0, 1, 2, 3, 4},
       {},
       0,
       {0, 1.98, 4},
       {0, 1, 2, 3, 4},
       {0, 0, 0, 0, 0}},
      // Regression: the last point became an inserted sample in place of the caller's last one.
      {"a last point short of the end keeps the last sample",
       {0, 1, 2, 3, 4},
       {},
       0,
       {0, 2.5, 3.9995},
       {0, 1, 2, 2.5, 3, 4},
       {0, 0, 0, 1, 0, 0}},
      {"a point inside the last interval keeps the last sample",
       {0, 1, 2, 3, 4},
       {0, 0, 0, 0, 1},
       0,
       {0, 3.5, 4},
       {0, 1, 2, 3, 3.5, 4},
       {0, 0, 0, 0, 1, 1}},
      {"a point within eps before the last sample moves onto it",
       {0, 1, 2, 3, 4},
       {},
       0,
       {0, 3.98, 4},
       {0, 1, 2, 3, 4},
       {0, 0, 0, 0, 0}},
      {"flags of the corridor are counted",
       {0, 1, 2, 3, 4},
       {0, 1, 0, 0, 0},
       0,
       {0, 1.5, 4},
       {0, 1, 1.5, 2, 3, 4},
       {0, 1, 1, 0, 0, 0}},
      {"points before the start sample are skipped",
       {0, 1, 2, 3, 4},
       {},
       2,
       {0, 0.5, 1.5, 2.5, 4},
       {0, 1, 2, 2.5, 3, 4},
       {0, 0, 0, 1, 0, 0}},
      {"ends 0.001 off are accepted", {0, 1, 2}, {}, 0, {0.001, 2}, {0, 1, 2}, {0, 0, 0}},
      {"many points grow the corridor",
       {0, 10},
       {},
       0,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CorridorPtr k = corridorOver(c.corridor, {}, c.flags);
    std::vector<CorridorFitPoint> points;
    // The third field, 99, is not read by any check here.
    for (double t : c.points) points.push_back({t, 2.0 * t + 1.0, 99.0});
    ASSERT_EQ(freeLineCorridorMerge(k.get(), c.start, points.data(), static_cast<std::int32_t>(points.size())), 1);
    EXPECT_EQ(paramsOf(*k), c.expected);
    EXPECT_EQ(flagsOf(*k), c.expectedFlags);
    std::int32_t sum = 0;
    for (std::int32_t f : c.expectedFlags) sum += f;
    EXPECT_EQ(k->inserted, sum);
    EXPECT_GE(k->capacity, k->count);
    for (int i = 0; i < k->count; ++i) {
      const double t = k->param[i];
      // The first value is the first point's own, wherever that lies.
      const double v = i == 0 ? points[0].value : 2.0 * t + 1.0;
      EXPECT_NEAR(k->value[i], v, 1e-12) << i;
      EXPECT_NEAR(k->lower[i], lowerAt(t), 1e-9) << i;
      EXPECT_NEAR(k->upper[i], upperAt(t), 1e-9) << i;
    }
  }
}

TEST(FreeLineCorridorMerge, RefusedMergesChangeNothing) {
  struct Case {
    const char* name;
    Vec corridor;
    std::int32_t start;
    Vec points;
    bool nullPoints;
  };
  const std::vector<Case> cases = {
      {"first point 0.0011 off", {0, 1, 2}, 0, {0.0011, 2}, false},
      {"last point 0.0011 off", {0, 1, 2}, 0, {0, 2.0011}, false},
      {"empty corridor", {}, 0, {0, 2}, false},
      {"start index at the count", {0, 1, 2}, 3, {0, 2}, false},
      {"negative start index", {0, 1, 2}, -1, {0, 2}, false},
      {"null points", {0, 1, 2}, 0, {0, 2}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every value is 3.0, while the points carry 5.0, so any partial write before the refusal
    // would show in the snapshot.
    CorridorPtr k = corridorOver(c.corridor, Vec(c.corridor.size(), 3.0));
    const Snapshot before(*k);
    std::vector<CorridorFitPoint> points;
    for (double t : c.points) points.push_back({t, 5.0, 0.0});
    EXPECT_EQ(freeLineCorridorMerge(k.get(), c.start, c.nullPoints ? nullptr : points.data(),
                                    static_cast<std::int32_t>(points.size())),
              -1);
    EXPECT_EQ(Snapshot(*k), before);
  }
  CorridorPtr k = corridorOver({0, 1}, {3, 3});
  const Snapshot before(*k);
  // Zero points with a null pointer is a merge with nothing to fold in: it answers 1 and changes
  // nothing, unlike null points with a nonzero count.
  EXPECT_EQ(freeLineCorridorMerge(k.get(), 0, nullptr, 0), 1);
  EXPECT_EQ(Snapshot(*k), before);
  EXPECT_EQ(freeLineCorridorMerge(nullptr, 0, nullptr, 0), -1);
}

// Coincident parameters in the curve or in the corridor would make the interpolation divide by zero.
TEST(FreeLineCorridorMerge, CoincidentParametersGiveFiniteValues) {
  struct Case {
    const char* name;
    Vec corridor;
    Vec points, values;
  };
  const std::vector<Case> cases = {
      {"two points at one parameter", {0, 0, 1, 2}, {0, 0, 2}, {1, 2, 5}},
      {"two samples at one parameter", {0, 0}, {-0.0005, -0.0002}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CorridorPtr k = corridorOver(c.corridor);
    std::vector<CorridorFitPoint> points;
    for (std::size_t i = 0; i < c.points.size(); ++i) points.push_back({c.points[i], c.values[i], 0.0});
    ASSERT_EQ(freeLineCorridorMerge(k.get(), 0, points.data(), static_cast<std::int32_t>(points.size())), 1);
    for (int i = 0; i < k->count; ++i) {
      EXPECT_TRUE(std::isfinite(k->value[i])) << i;
      EXPECT_TRUE(std::isfinite(k->lower[i])) << i;
      EXPECT_TRUE(std::isfinite(k->upper[i])) << i;
    }
  }
}

TEST(FreeLineCorridorMerge, FailedGrowthLeavesTheCorridorUsable) {
  std::vector<CorridorFitPoint> points;
  for (int i = 0; i <= 10; ++i) points.push_back({double(i), 2.0 * i + 1.0, 0.0});
  // Five scratch arrays, then five grown ones: every one of the ten allocations can fail.
  for (int budget = 0; budget <= 9; ++budget) {
    // Two samples give capacity 8, and eleven points need 11 slots, so the merge must grow the
    // corridor as well as fill its scratch arrays.
    CorridorPtr c = corridorOver({0, 10}, {1, 21});
    const Snapshot before(*c);
    {
      test::AllocationBudget limited(budget);
      EXPECT_EQ(freeLineCorridorMerge(c.get(), 0, points.data(), 11), -1) << "budget " << budget;
    }
    EXPECT_EQ(Snapshot(*c), before) << "budget " << budget;
    EXPECT_EQ(freeLineCorridorInsert(c.get(), 5.0, 0.0), 1);
  }
  CorridorPtr c = corridorOver({0, 10}, {1, 21});
  test::AllocationBudget enough(10);
  EXPECT_EQ(freeLineCorridorMerge(c.get(), 0, points.data(), 11), 1);
  EXPECT_EQ(c->count, 11);
  // After a merge the capacity equals the new count, 11, rather than growing by half as an insert
  // does.
  EXPECT_EQ(c->capacity, 11);
}

TEST(FreeLineCorridorScale, DegreesAndBackRestoreTheValues) {
  CorridorPtr c = corridorOver({0, 0.3, 1.7, 2}, {0.1, -0.7, 1.3, 3.1}, {0, 1, 0, 1});
  const Snapshot before(*c);
  // The factor is 180/π, so values and limits become degrees, while parameters and flags must stay
  // as they are.
  freeLineCorridorScale(c.get(), 57.29577951308232);
  EXPECT_NEAR(c->value[2], 1.3 * 180.0 / std::numbers::pi, 1e-12);
  EXPECT_EQ(paramsOf(*c), before.param);
  // Scaling back by π/180 must restore every value and limit to within a relative 1e-14.
  freeLineCorridorScale(c.get(), 0.017453292519943295);
  for (int i = 0; i < 4; ++i) {
    const auto k = static_cast<std::size_t>(i);
    EXPECT_NEAR(c->lower[i], before.lower[k], 1e-14 * (1 + std::fabs(before.lower[k])));
    EXPECT_NEAR(c->upper[i], before.upper[k], 1e-14 * (1 + std::fabs(before.upper[k])));
    EXPECT_NEAR(c->value[i], before.value[k], 1e-14 * (1 + std::fabs(before.value[k])));
  }
  EXPECT_EQ(paramsOf(*c), before.param);
  EXPECT_EQ(flagsOf(*c), before.flag);
  // A null corridor must be accepted and ignored.
  freeLineCorridorScale(nullptr, 2.0);
}

// --- dumps ----------------------------------------------------------------------------------------

std::string readFile(const std::filesystem::path& p) {
  // Reading in binary mode keeps line endings unchanged, so the comparison is byte for byte.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::string kDashLine = std::string(85, '-') + "\n";

// Ys and Ye appear with six decimals, Eps and Mindist with three. The Evec pair is not an argument
// of the call and appears as fixed text.
const std::string kExpectedCallText = kDashLine +
                                      "CALL:: FreeLineFillet2( Para, Plower, Pupper, Pout, Count, Mode, Ys, Svec, "
                                      "Ye, Evec )\n" +
                                      kDashLine +
                                      "Mode = 1\tYs = 1.500000\t Ye = -2.250000\n"
                                      "Svec = (0.100000,0.200000)\t Evec = (0.0,1.000)\n"
                                      "Eps  = 0.050\n"
                                      "Mindist = 0.125\n" +
                                      kDashLine;

// The boundary file holds two polylines, the lower limits and then the upper limits, each point
// given as the parameter in X, the limit in Y and zero in Z.
const std::string kExpectedBoundary =
    "**BND layer[ KARVELO_TQDBND ] color[ 3 ]\n"
    "X0.000000 Y-1.250000 Z0.000000\n"
    "X0.500000 Y2.000000 Z0.000000\n"
    "**END\n"
    "**BND layer[ KARVELO_TQDBND ] color[ 3 ]\n"
    "X0.000000 Y3.000000 Z0.000000\n"
    "X0.500000 Y4.500000 Z0.000000\n"
    "**END\n";

void checkCallDump() {
  testing::ScratchDir dir;
  // The dumps are written relative to the current directory, so the test works inside a scratch
  // directory that is removed afterwards.
  testing::WorkingDirectory inside(dir.path);
  CorridorPtr c(freeLineCorridorCreate(2));
  c->param[1] = 0.5;
  c->lower[0] = -1.25;
  c->lower[1] = 2.0;
  c->upper[0] = 3.0;
  c->upper[1] = 4.5;
  const double svec[2] = {0.1, 0.2};
  // No length limit on the base name.
  const std::string base = "call_" + std::string(200, 'n');
  freeLineCorridorWriteCall(c.get(), base, 1.5, -2.25, svec, 0.05, 0.125);
  EXPECT_EQ(readFile(dir.path / (base + ".txt")), kExpectedCallText);
  EXPECT_EQ(readFile(dir.path / (base + ".bnd")), kExpectedBoundary);
}

TEST(FreeLineCorridorWriteCall, TextAndBoundaryFilesByteForByte) { checkCallDump(); }

class FreeLineCorridorDumpsCommaLocale : public testing::CommaLocaleTest {};

// Under a locale whose decimal separator is a comma, the dumps must still write points, so both
// files match the same expected bytes.
TEST_F(FreeLineCorridorDumpsCommaLocale, SameBytesUnderACommaLocale) { checkCallDump(); }

TEST(FreeLineCorridorWriteLog, SamplesReadBackLineByLine) {
  testing::ScratchDir dir;
  testing::WorkingDirectory inside(dir.path);
  // The middle sample is flagged, so it is the one marked as inserted or skipped in each case.
  CorridorPtr c = corridorOver({0.25, 1.5, 2.75}, {-1, 2.5, 3}, {0, 1, 0});
  struct Case {
    const char* name;
    std::int32_t paramOnly, skipInserted, withHeader;
    std::vector<std::string> lines;
  };
  // The header gives eps, count, capacity as MAXCOUNT, and the inserted count. Flagged samples get
  // a trailing inserted marker, the skip switch drops them, and the parameter-only switch leaves
  // only X.
  const std::vector<Case> cases = {
      {"values with header",
       0,
       0,
       1,
       {"EPS  =0.050000", "COUNT=3", "MAXCOUNT=12", "INSERTED=1", "X0.250000 Y-1.000000 ,Z 0.0",
        "X1.500000 Y2.500000 ,Z 0.0 /*inserted*/ ", "X2.750000 Y3.000000 ,Z 0.0"}},
      {"values, inserted skipped", 0, 1, 0, {"X0.250000 Y-1.000000 ,Z 0.0", "X2.750000 Y3.000000 ,Z 0.0"}},
      {"parameters only", 1, 0, 0, {"X0.250000", "X1.500000 /*inserted*/ ", "X2.750000"}},
      {"parameters only, inserted skipped", 1, 1, 0, {"X0.250000", "X2.750000"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Mode "w+" truncates the file, so after each call it holds only that case's lines.
    ASSERT_EQ(freeLineCorridorWriteLog(c.get(), "samples.log", "w+", k.paramOnly, k.skipInserted, k.withHeader), 1);
    EXPECT_EQ(linesOf(readFile(dir.path / "samples.log")), k.lines);
  }
  // A null corridor or a null mode answers 0, while a path that cannot be opened answers -1.
  EXPECT_EQ(freeLineCorridorWriteLog(nullptr, "samples.log", "w+", 0, 0, 0), 0);
  EXPECT_EQ(freeLineCorridorWriteLog(c.get(), "samples.log", nullptr, 0, 0, 0), 0);
  EXPECT_EQ(freeLineCorridorWriteLog(c.get(), "no_such_folder/samples.log", "w+", 0, 0, 0), -1);
}

}  // namespace
}  // namespace kx
