// The cycle's readers under a comma-decimal locale that a host process may have set: the files
// they read always write numbers with a point.
#include <gtest/gtest.h>

#include <string>

#include "cycle/cycle_parameters.h"
#include "cycle/cycle_record.h"
#include "cycle/frame_matrix.h"
#include "tests/platform/comma_locale.h"

namespace kx {
namespace {

using CycleReadersInCommaLocale = testing::CommaLocaleTest;

TEST_F(CycleReadersInCommaLocale, KeywordValuesKeepTheirFraction) {
  double numbers[3] = {0, 0, 0};
  std::string text;
  convertKeywordValue(KeywordConversion::kNumber, "2.75", numbers, text);
  EXPECT_EQ(numbers[0], 2.75);
  convertKeywordValue(KeywordConversion::kTriple, "0.5 -1.25 3.5", numbers, text);
  EXPECT_EQ(numbers[0], 0.5);
  EXPECT_EQ(numbers[1], -1.25);
  EXPECT_EQ(numbers[2], 3.5);
  EXPECT_EQ(parseFiniteNumber("0.125", nullptr), 0.125);
}

TEST_F(CycleReadersInCommaLocale, CommaTriplesAndFrameColumns) {
  double t[3] = {0, 0, 0};
  ASSERT_EQ(parseCommaTriple("1.5,2.25,-0.5", t), 1);
  EXPECT_EQ(t[0], 1.5);
  EXPECT_EQ(t[1], 2.25);
  EXPECT_EQ(t[2], -0.5);
  double m[16];
  frameSetIdentity(m);
  ASSERT_EQ(frameColumnFromText(m, 3, "10.5 0.25 -7.75"), 1);
  EXPECT_EQ(m[3], 10.5);
  EXPECT_EQ(m[7], 0.25);
  EXPECT_EQ(m[11], -7.75);
}

}  // namespace
}  // namespace kx
