/*
 * Checks the parameter sequences for interpolation points (uniform, chord length, centripetal and
 * row averages) through a table of named cases run as one parameterised test. Each case builds an
 * array with a generator call and lists the values expected, with an empty list standing for a
 * null result. With the normalise flag set, sequences run from 0 to 1; without it they keep the
 * accumulated steps. Separate tests check that normalised sequences end on exactly 1 and how
 * clamped knot vectors are built from parameters.
 */
#include "nurbs/parameterisation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace kx {
namespace {

// Copies n values out, or gives an empty vector for a null array; the caller must know the array
// holds at least n.
std::vector<double> values(const std::unique_ptr<double[]>& v, int n) {
  return v ? std::vector<double>(v.get(), v.get() + n) : std::vector<double>{};
}

struct Case {
  std::string name;
  std::function<std::unique_ptr<double[]>()> make;
  std::vector<double> expect;  // empty: null expected
};

// Lets gtest print a case by its name rather than its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Parameters : public ::testing::TestWithParam<Case> {};

TEST_P(Parameters, MatchTheIndependentSequence) {
  const Case& c = GetParam();
  std::unique_ptr<double[]> v = c.make();
  if (c.expect.empty()) {
    EXPECT_EQ(v, nullptr);
    return;
  }
  ASSERT_NE(v, nullptr);
  const std::vector<double> got = values(v, static_cast<int>(c.expect.size()));
  // Only the first expect.size() values are read; the array length itself is not checked.
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expect[i], 1e-15) << "value " << i;
}

// Points on a line at the given positions, as one x array.
const double kLine[] = {0, 1, 3};
const double kLineY[] = {0, 0, 0};
const double* const kLineXY[] = {kLine, kLineY};
// All points the same: raw chord lengths stay 0, and normalising by the zero total is refused.
const double kSame[] = {2, 2, 2};
const double* const kSameXY[] = {kSame, kSame};
// Centripetal takes square roots of the steps: steps 1 and 4 give 1 and 2, so raw {0, 1, 3} and
// normalised {0, 1/3, 1}.
const double kCentripetal[] = {0, 1, 5};
// Holds a zero step, which the normalised centripetal case refuses.
const double kZeroStep[] = {0, 1, 1, 2};
// Raw average {0, 1, 4} from (0+0)/2, (1+1)/2, (3+5)/2; normalising the average gives 0.25, not
// the mean of the rows' own normalised values.
const double* const kTwoRows[] = {kLine, kCentripetal};
const double kRowA[] = {0, 0.5, 1}, kRowB[] = {0, 0.25, 1};
const double* const kNormalRows[] = {kRowA, kRowB};
// A null row makes both averaging functions return null.
const double* const kNullRow[] = {kRowA, nullptr};

INSTANTIATE_TEST_SUITE_P(
    Sequences, Parameters,
    ::testing::Values(
        Case{"uniform_2", [] { return uniformParameters(2, 1); }, {0, 1}},
        Case{"uniform_3", [] { return uniformParameters(3, 1); }, {0, 0.5, 1}},
        Case{"uniform_5", [] { return uniformParameters(5, 1); }, {0, 0.25, 0.5, 0.75, 1}},
        Case{"uniform_1", [] { return uniformParameters(1, 1); }, {0}},
        Case{"uniform_raw", [] { return uniformParameters(4, 0); }, {0, 1, 2, 3}},
        Case{"uniform_0", [] { return uniformParameters(0, 1); }, {}},
        Case{"chord_raw", [] { return chordLengthParameters(kLineXY, 2, 3, 0); }, {0, 1, 3}},
        Case{"chord", [] { return chordLengthParameters(kLineXY, 2, 3, 1); }, {0, 1.0 / 3, 1}},
        Case{"chord_coincident_all", [] { return chordLengthParameters(kSameXY, 2, 3, 1); }, {}},
        Case{"chord_coincident_two", [] { return chordLengthParameters(kSameXY, 2, 2, 1); }, {}},
        Case{"chord_coincident_raw", [] { return chordLengthParameters(kSameXY, 2, 3, 0); }, {0, 0, 0}},
        Case{"chord_one_point", [] { return chordLengthParameters(kSameXY, 2, 1, 1); }, {0}},
        Case{"centripetal_raw", [] { return centripetalParameters(3, kCentripetal, 0); }, {0, 1, 3}},
        Case{"centripetal", [] { return centripetalParameters(3, kCentripetal, 1); }, {0, 1.0 / 3, 1}},
        Case{"centripetal_zero_step", [] { return centripetalParameters(4, kZeroStep, 1); }, {}},
        Case{"centripetal_coincident", [] { return centripetalParameters(3, kSame, 1); }, {}},
        Case{"average_raw", [] { return averageParameterRows(3, 2, 0, kTwoRows); }, {0, 1, 4}},
        Case{"average", [] { return averageParameterRows(3, 2, 1, kTwoRows); }, {0, 0.25, 1}},
        Case{"average_null_row", [] { return averageParameterRows(3, 2, 1, kNullRow); }, {}},
        Case{"average_no_rows", [] { return averageParameterRows(3, 0, 1, kTwoRows); }, {}},
        Case{"centripetal_of_average",
             [] { return centripetalOfAverage(3, 2, 1, kTwoRows); },
             {0, 1 / (1 + std::sqrt(3.0)), 1}},
        Case{"average_centripetal",
             [] { return averageCentripetalParameters(3, 2, 1, kNormalRows); },
             {0, (0.5 + 1 / (1 + std::sqrt(3.0))) / 2, 1}},
        Case{"average_centripetal_null_row", [] { return averageCentripetalParameters(3, 2, 1, kNullRow); }, {}},
        Case{"method_0_reads_no_rows", [] { return interpolationParameters(0, 3, 1, 2, nullptr); }, {0, 0.5, 1}},
        Case{"method_1", [] { return interpolationParameters(1, 3, 1, 2, kNormalRows); }, {0, 0.375, 1}},
        Case{"method_4", [] { return interpolationParameters(4, 3, 1, 2, kNormalRows); }, {}},
        Case{"method_minus_1", [] { return interpolationParameters(-1, 3, 1, 2, kNormalRows); }, {}}),
    [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

TEST(UniformParameters, LastValueIsExactlyOne) {
  for (int n = 2; n < 200; ++n) {
    const std::unique_ptr<double[]> v = uniformParameters(n, 1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[static_cast<std::size_t>(n - 1)], 1.0) << n;
    // Normalised values must also rise strictly.
    for (int i = 1; i < n; ++i) EXPECT_LT(v[static_cast<std::size_t>(i - 1)], v[static_cast<std::size_t>(i)]) << n;
  }
  // Chord sums of these steps pick up rounding, yet the last value must still be exactly 1.
  const double x[] = {0, 0.1, 0.30000000000000004, 0.7, 1.3};
  const double* coords[] = {x};
  const std::unique_ptr<double[]> chord = chordLengthParameters(coords, 1, 5, 1);
  ASSERT_NE(chord, nullptr);
  EXPECT_EQ(chord[4], 1.0);
}

TEST(ClampedKnotsFromParameters, RepeatsTheEndsOrderMinusOneTimes) {
  const double t[] = {0, 0.5, 1};
  // Arguments are the order and the last parameter index: 3 parameters plus 3 extra copies at each
  // end give 9 knots.
  std::unique_ptr<double[]> k = clampedKnotsFromParameters(4, 2, t);
  EXPECT_EQ(values(k, 9), (std::vector<double>{0, 0, 0, 0, 0.5, 1, 1, 1, 1}));
  k = clampedKnotsFromParameters(2, 2, t);
  // Order 2 adds one copy at each end: 5 knots.
  EXPECT_EQ(values(k, 5), (std::vector<double>{0, 0, 0.5, 1, 1}));
  // A negative last index or an order of 0 gives null.
  EXPECT_EQ(clampedKnotsFromParameters(4, -1, t), nullptr);
  EXPECT_EQ(clampedKnotsFromParameters(0, 2, t), nullptr);
}

}  // namespace
}  // namespace kx
