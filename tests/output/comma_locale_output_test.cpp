// Numbers leave the cycle with a point whatever locale the host process has set.
#include <gtest/gtest.h>

#include <string>

#include "output/number_format.h"
#include "tests/platform/comma_locale.h"

namespace kx {
namespace {

class OutputNumbersInCommaLocale : public testing::CommaLocaleTest {
 protected:
  void SetUp() override {
    testing::CommaLocaleTest::SetUp();
    setOutputDecimals(3);
  }
  void TearDown() override {
    setOutputDecimals(6);
    testing::CommaLocaleTest::TearDown();
  }
};

TEST_F(OutputNumbersInCommaLocale, PointInEveryRange) {
  struct Case {
    double value;
    const char* text;
  };
  // In range, below 32 bits of integer part, and beyond it (printed another way).
  const Case cases[] = {{1.5, "1.5"},
                        {-0.25, "-0.25"},
                        {123456.125, "123456.125"},
                        {3000000000.25, "3000000000.25"},
                        {-5e9 - 0.5, "-5000000000.5"}};
  for (const Case& c : cases) {
    char buf[kOutputNumberSize];
    EXPECT_STREQ(formatOutputNumber(buf, c.value), c.text) << c.text;
  }
}

}  // namespace
}  // namespace kx
