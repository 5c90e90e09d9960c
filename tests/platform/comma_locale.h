// Runs a test under a locale whose decimal separator is a comma, as a host process may set it.
// The test is skipped when the machine lacks the locale (.ci/run installs it).
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace kx::testing {

inline constexpr const char* kCommaLocale = "de_DE.UTF-8";

class CommaLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* current = std::setlocale(LC_ALL, nullptr);
    previous_ = current ? current : "C";
    if (!std::setlocale(LC_ALL, kCommaLocale)) GTEST_SKIP() << "locale " << kCommaLocale << " is not installed";
    // Prove that the locale really prints a comma, or the test would pass for the wrong reason.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5");
  }
  void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

 private:
  std::string previous_;
};

}  // namespace kx::testing
