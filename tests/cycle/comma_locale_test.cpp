// The cycle's readers and messages under a comma-decimal locale that a host process may have set: the
// files they read always write numbers with a point, and so do the messages the cycle sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cycle/cycle_record.h"
#include "cycle/frame_matrix.h"
#include "geom/messages.h"
#include "settings/cycle_parameters.h"
#include "tests/nurbs/message_capture.h"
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

// Messages are comma-separated records: a number with a decimal comma would split into two fields.
using CycleMessagesInCommaLocale = testing::CommaLocaleTest;
TEST_F(CycleMessagesInCommaLocale, NumbersKeepTheirPoint) {
  test::MessageCapture messages(true);
  messageNumberValue(9, 514, "", 0.0001);
  messageNumberValue(9, 515, "", 1.6);
  messageNumberValue(9, 5500, "", -0.016);
  messageNumberValue(9, 5500, "", 0.000001);  // below the zero limit
  messageNumberLong(9, 331, "", -12345678);
  messageFormatDouble(9, "* raised to %g", 0.25);
  messageFormatDouble(9, "* step %3.5f", 2.5);
  EXPECT_EQ(messages.texts(),
            (std::vector<std::string>{"514,0.000100", "515,1.600000", "5500,-0.016000", "5500,0", "331,-12345678",
                                      "9999,* raised to 0.25", "9999,* step 2.50000"}));
}

}  // namespace
}  // namespace kx
