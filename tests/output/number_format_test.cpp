/*
 * Checks how output numbers are turned into fixed-point text, and checks a character-replacement
 * helper. setOutputDecimals sets one process-wide precision that formatOutputNumber rounds to, so
 * the fixture resets it to 6 before and after each test. The table test pins down tie rounding and
 * the sign of results that round to zero. Two randomized tests compare against printf with
 * trailing zeros stripped, staying away from ties. A bounds test shows that huge, infinite and NaN
 * inputs never write past kOutputNumberSize.
 */
#include "output/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace kx {
namespace {

// The precision is process-wide: every test starts and ends at 6 decimals.
class NumberFormat : public ::testing::Test {
 protected:
  void SetUp() override { setOutputDecimals(6); }
  void TearDown() override { setOutputDecimals(6); }
  // The buffer is exactly kOutputNumberSize bytes, the size the bounds test proves is enough for
  // any input.
  static std::string fmt(double v) {
    char buf[kOutputNumberSize];
    return formatOutputNumber(buf, v);
  }
};

struct Case {
  int decimals;
  double value;
  const char* text;
};

TEST_F(NumberFormat, Table) {
  // Ties on the scaled value round toward positive infinity. At 2 decimals, -0.125 scales to -12.5
  // and becomes -12, giving "-0.12", while 0.125 gives "0.13". A negative that rounds to zero
  // prints "0" without a sign. Decimals are clamped, so 0 acts as 1 (0.26 gives "0.3") and 12 acts
  // as 8.
  const Case cases[] = {
      {6, 2.0, "2"},
      {6, 10.0, "10"},
      {6, 1.5, "1.5"},
      {6, -3.5, "-3.5"},
      {6, 1.23456789, "1.234568"},
      {6, -0.25, "-0.25"},
      {6, 4e-7, "0"},
      {6, -4e-7, "0"},
      {6, -6e-7, "-0.000001"},
      {6, 0.0, "0"},
      {6, -0.0, "0"},
      {6, 0.9999996, "1"},
      {6, -0.9999996, "-1"},
      {6, -1.9999996, "-2"},
      {6, 2147483647.0, "2147483647"},
      {0, 0.26, "0.3"},
      {1, 0.05, "0.1"},
      {1, -0.05, "0"},
      {1, -0.15, "-0.1"},
      {2, 0.125, "0.13"},
      {2, -0.125, "-0.12"},
      {12, 0.123456789, "0.12345679"},
      {9, 1e-8, "0.00000001"},
      {8, -1e-8, "-0.00000001"},
  };
  // Each case sets its own precision, and TearDown puts 6 back once the loop is done.
  for (const Case& c : cases) {
    setOutputDecimals(static_cast<std::uint16_t>(c.decimals));
    EXPECT_EQ(fmt(c.value), c.text) << "decimals " << c.decimals << " value " << c.value;
  }
}

// Requests are clamped to 1..8 decimals, and scaleInt and scale both hold 10 to that power. For
// example, 9 and 65535 both give 8 decimals and a scale of 100000000.
TEST_F(NumberFormat, DecimalsAreClampedAndScaleFollows) {
  const struct {
    std::uint16_t n;
    int decimals;
    std::int32_t scaleInt;
  } cases[] = {{0, 1, 10}, {1, 1, 10}, {6, 6, 1000000}, {8, 8, 100000000}, {9, 8, 100000000}, {65535, 8, 100000000}};
  for (const auto& c : cases) {
    setOutputDecimals(c.n);
    const OutputPrecision& p = outputPrecision();
    EXPECT_EQ(p.decimals, c.decimals) << c.n;
    EXPECT_EQ(p.scaleInt, c.scaleInt) << c.n;
    EXPECT_EQ(p.scale, double(c.scaleInt)) << c.n;
  }
}

// Away from ties the text equals printf's rounding with trailing zeros stripped.
TEST_F(NumberFormat, AgreesWithPrintfAwayFromTies) {
  // A fixed seed makes any failure repeatable, and the seed is printed with the failing value.
  const unsigned seed = 20240611;
  std::mt19937 gen(seed);
  // Magnitudes range from 10^-7, which rounds to zero at 6 decimals, up to 10^6.
  std::uniform_real_distribution<double> mag(-7.0, 6.0);
  std::uniform_int_distribution<int> sign(0, 1);
  int checked = 0;
  for (int n = 0; n < 20000; ++n) {
    double v = std::pow(10.0, mag(gen)) * (sign(gen) ? -1 : 1);
    double scaled = v * 1e6;
    double frac = scaled - std::floor(scaled);
    // Values whose scaled fraction lies within 1e-3 of one half are skipped. There the formatter's
    // tie rule and printf's exact decimal rounding can disagree.
    if (std::fabs(frac - 0.5) < 1e-3) continue;
    char ref[64];
    std::snprintf(ref, sizeof ref, "%.6f", v);
    std::string r = ref;
    while (r.back() == '0') r.pop_back();
    if (r.back() == '.') r.pop_back();
    if (r == "-0") r = "0";
    ASSERT_EQ(fmt(v), r) << "seed " << seed << " value " << v;
    ++checked;
  }
  // The skipped window is 2e-3 wide, so nearly every draw is compared; this bound proves the
  // filter did not hollow out the test.
  EXPECT_GT(checked, 19000);
}

// Every precision, integer parts up to nine digits: printf's rounding away from ties.
TEST_F(NumberFormat, AgreesWithPrintfAtEveryPrecision) {
  const unsigned seed = 20240612;
  std::mt19937 gen(seed);
  // Magnitudes reach about 2e9, just under 2^31, so integer parts nearly fill a signed 32-bit
  // range.
  std::uniform_real_distribution<double> mag(-9.0, 9.3);
  std::uniform_int_distribution<int> sign(0, 1);
  for (int d = 1; d <= 8; ++d) {
    setOutputDecimals(static_cast<std::uint16_t>(d));
    for (int n = 0; n < 4000; ++n) {
      double v = std::pow(10.0, mag(gen)) * (sign(gen) ? -1 : 1);
      double scaled = v * std::pow(10.0, d);
      // Scaled values beyond 2^52 carry no exact fraction: printf's exact rounding may differ there.
      if (std::fabs(scaled - std::floor(scaled) - 0.5) < 1e-3 || std::fabs(scaled) >= 1e15) continue;
      char ref[64];
      std::snprintf(ref, sizeof ref, "%.*f", d, v);
      std::string r = ref;
      while (r.back() == '0') r.pop_back();
      if (r.back() == '.') r.pop_back();
      if (r == "-0") r = "0";
      ASSERT_EQ(fmt(v), r) << "seed " << seed << " decimals " << d << " value " << v;
    }
  }
}

// The buffer carries 8 guard bytes filled with 'X', and every case must leave the string shorter
// than kOutputNumberSize. Finite values must also parse back to within 1e-9 relative error.
TEST_F(NumberFormat, OutOfRangeValuesStayInTheBuffer) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const double values[] = {2147483648.0, -2147483649.5, 1e15, -1e300, 1e308, nan, inf, -inf};
  for (int d : {1, 6, 8}) {
    setOutputDecimals(static_cast<std::uint16_t>(d));
    for (double v : values) {
      char buf[kOutputNumberSize + 8];
      std::memset(buf, 'X', sizeof buf);
      formatOutputNumber(buf, v);
      // strnlen is bounded by the guarded buffer, so a missing terminator cannot make the check
      // read past it.
      std::size_t n = strnlen(buf, sizeof buf);
      EXPECT_LT(n, kOutputNumberSize) << v;
      EXPECT_EQ(buf[kOutputNumberSize + 7], 'X');
      if (std::isfinite(v)) {
        EXPECT_NEAR(std::strtod(buf, nullptr) / v, 1.0, 1e-9) << buf;
      }
    }
  }
  setOutputDecimals(6);
  // At 6 decimals, values beyond the signed 32-bit range still print all their digits and their
  // exact fraction.
  EXPECT_EQ(fmt(2147483648.0), "2147483648");
  EXPECT_EQ(fmt(-3000000000.25), "-3000000000.25");
}

// replaceChar(dest, src, from, to) works in place when dest equals src and copies otherwise,
// including the terminator. It returns the number of replacements, which is 0 when from equals to
// even though ',' occurs.
TEST(ReplaceChar, InPlaceAndCopy) {
  char path[] = "a\\b\\c";
  EXPECT_EQ(replaceChar(path, path, '\\', '/'), 2);
  EXPECT_STREQ(path, "a/b/c");

  char same[] = "x,y";
  EXPECT_EQ(replaceChar(same, same, ',', ','), 0);
  EXPECT_STREQ(same, "x,y");

  char empty[] = "";
  EXPECT_EQ(replaceChar(empty, empty, 'a', 'b'), 0);

  char out[16];
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(replaceChar(out, "1,2,3", ',', '/'), 2);
  EXPECT_STREQ(out, "1/2/3");

  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(replaceChar(out, "", ',', '/'), 0);
  EXPECT_STREQ(out, "");
}

TEST(ReplaceChar, CountSaturatesAtSixteenBits) {
  std::string many(40000, 'a');
  std::string out(many.size() + 1, '\0');
  // All 40000 characters are replaced, but the returned count stops at 32767.
  EXPECT_EQ(replaceChar(out.data(), many.c_str(), 'a', 'b'), 32767);
  EXPECT_EQ(out.substr(0, 3), "bbb");
}

}  // namespace
}  // namespace kx
