/*
 * Checks that the C-locale helpers read numbers with a point, compare ASCII text caselessly and
 * format with a point. The same table-driven checks run in the default locale and under the
 * comma-decimal locale that CommaLocaleTest installs, so a host locale cannot change the results.
 * The decimal parser is also checked bit for bit and end for end against strtod, over hand-picked
 * edge cases and 2000 random finite doubles.
 */
#include "platform/c_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/platform/comma_locale.h"

namespace kx {
namespace {

struct ParseCase {
  const char* text;
  double value;
  // Checked as end minus text, so leading spaces count: "  3.75;" consumes 6 characters and stops
  // at the semicolon.
  int used;  // characters consumed
};

// "1,5" stops after one character because a comma is not taken as a decimal mark. "1e400"
// overflows to HUGE_VAL yet still consumes all 5 characters. "abc" and "" consume nothing.
const ParseCase kDoubleCases[] = {
    {"1.5", 1.5, 3}, {"-0.25e2", -25.0, 7}, {"1,5", 1.0, 1},        {"  3.75;", 3.75, 6}, {".5", 0.5, 2},
    {"abc", 0.0, 0}, {"", 0.0, 0},          {"1e400", HUGE_VAL, 5}, {"12.5 7", 12.5, 4},
};

void checkDoubles() {
  for (const ParseCase& c : kDoubleCases) {
    const char* end = nullptr;
    double v = parseDoubleC(c.text, &end);
    EXPECT_EQ(v, c.value) << "\"" << c.text << "\"";
    EXPECT_EQ(end - c.text, c.used) << "\"" << c.text << "\"";
  }
}

void checkLongs() {
  const char* end = nullptr;
  EXPECT_EQ(parseLongC("-42x", &end), -42);
  EXPECT_EQ(*end, 'x');
  EXPECT_EQ(parseLongC("0012", nullptr), 12);  // base 10, not octal
  EXPECT_EQ(parseLongC("1.000", &end), 1);     // no thousands grouping
  EXPECT_EQ(*end, '.');
}

TEST(CLocaleText, ParsesWithAPointInTheDefaultLocale) {
  checkDoubles();
  checkLongs();
}

// Decimals take a faster parser than strtod: every text must give strtod's bits and end.
TEST(CLocaleText, ParsesExactlyAsStrtod) {
  // Hex floats, infinities, NaN, subnormals, underflow and truncated exponents such as "1e" or
  // "1.5e+" are included; for those, strtod ends before the dangling exponent.
  std::vector<std::string> texts = {"0x1p3",  "-0X10",    "-.5",
                                    "-.",     "-",        "-x",
                                    "+1.5",   "1e",       "1.5e+",
                                    "1e-400", "-1e-400",  "1e308",
                                    "1e309",  "4.9e-324", "00.1",
                                    "1..2",   "1e5e5",    "inf",
                                    "-nan",   "1-2",      "2.2250738585072011e-308",
                                    "0.1e-5", "7E+003x",  "123456789012345678901234567890",
                                    ".e1"};
  // The fixed seed keeps the random texts the same on every run. Raw 64-bit patterns reinterpreted
  // as doubles spread over the whole exponent range, and non-finite values are skipped because the
  // fixed list already covers them.
  std::mt19937_64 rng(99);
  char buf[64];
  for (int i = 0; i < 2000; ++i) {
    double d;
    std::uint64_t bits = rng();
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    // The three formats rotate: %.17g round-trips the exact value, %.6e gives scientific text, and
    // %.3f writes every integer digit of huge magnitudes.
    std::snprintf(buf, sizeof buf, i % 3 == 0 ? "%.17g" : i % 3 == 1 ? "%.6e" : "%.3f", d);
    texts.emplace_back(buf);
  }
  for (const std::string& t : texts) {
    char* e = nullptr;
    const double want = std::strtod(t.c_str(), &e);
    const char* end = nullptr;
    const double got = parseDoubleC(t.c_str(), &end);
    // NaN results are only checked to be NaN. Every other result must match strtod bit for bit, so
    // a sign-of-zero or last-bit difference fails.
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got)) << t;
    } else {
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << t;
    }
    EXPECT_EQ(end, e) << t;
  }
}

TEST(CLocaleText, NullTextParsesAsZeroAndEndsAtNull) {
  // The end pointer is preset to non-null so the test shows the parser really writes null into it.
  const char* end = "x";
  EXPECT_EQ(parseDoubleC(nullptr, &end), 0.0);
  EXPECT_EQ(end, nullptr);
  end = "x";
  EXPECT_EQ(parseLongC(nullptr, &end), 0);
  EXPECT_EQ(end, nullptr);
}

TEST(CLocaleText, CaselessComparisonOfAscii) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // A null on either side is never equal, not even null against null. "pcf " shows that trailing
  // spaces are not trimmed.
  const Case cases[] = {
      {"PCF", "pcf", true},      {"Pof", "POF", true},  {".CFG", ".cfg", true},
      {"pcf", "pcf ", false},    {"PCF", "POF", false}, {"", "", true},
      {"i", "I", true},          {nullptr, "", false},  {"", nullptr, false},
      {nullptr, nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(equalIgnoringCaseC(c.a, c.b), c.equal) << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
}

// A host that sets a comma-decimal locale must not change how files are read.
using CLocaleTextInCommaLocale = testing::CommaLocaleTest;

TEST_F(CLocaleTextInCommaLocale, ParsingStillUsesThePoint) {
  checkDoubles();
  checkLongs();
}

TEST_F(CLocaleTextInCommaLocale, CaselessComparisonUnchanged) {
  EXPECT_TRUE(equalIgnoringCaseC("PCF", "pcf"));
  EXPECT_TRUE(equalIgnoringCaseC("FILE.CFG", "file.cfg"));
  EXPECT_FALSE(equalIgnoringCaseC("PCF", "POF"));
}

TEST_F(CLocaleTextInCommaLocale, FormattingWritesAPointAndLeavesTheLocale) {
  char out[32];
  // 10 is the length of "1.50|-0.25" without the terminator.
  EXPECT_EQ(formatC(out, sizeof out, "%.2f|%g", 1.5, -0.25), 10);
  EXPECT_STREQ(out, "1.50|-0.25");
  // The caller's locale is back in force afterwards.
  std::snprintf(out, sizeof out, "%.1f", 2.5);
  // The comma here proves that formatC restored the caller's locale after writing with a point.
  EXPECT_STREQ(out, "2,5");
}

}  // namespace
}  // namespace kx
