#include "platform/c_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/platform/comma_locale.h"

namespace kx {
namespace {

struct ParseCase {
  const char* text;
  double value;
  int used;  // characters consumed
};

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

TEST(CLocaleText, NullTextParsesAsZeroAndEndsAtNull) {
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
  EXPECT_EQ(formatC(out, sizeof out, "%.2f|%g", 1.5, -0.25), 10);
  EXPECT_STREQ(out, "1.50|-0.25");
  // The caller's locale is back in force afterwards.
  std::snprintf(out, sizeof out, "%.1f", 2.5);
  EXPECT_STREQ(out, "2,5");
}

}  // namespace
}  // namespace kx
