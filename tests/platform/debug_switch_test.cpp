/*
 * Checks that drive-letter paths lose the drive, turn backslashes into slashes and that null gives
 * an empty string. Also checks that the debug switch environment variable replaces the default
 * path only when it is set and non-empty.
 */
#include "platform/debug_switch.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kx::platform {
namespace {

TEST(DebugSwitch, NativeFormOfDrivePaths) {
  EXPECT_EQ(nativePathOf(kDebugSwitchFile), "/vyndebug.info");
  EXPECT_EQ(nativePathOf("D:\\a\\b.txt"), "/a/b.txt");
  EXPECT_EQ(nativePathOf("rel\\x"), "rel/x");
  EXPECT_EQ(nativePathOf(nullptr), "");
}

TEST(DebugSwitch, EnvironmentOverridesTheDefault) {
  unsetenv(kDebugSwitchEnv);
  EXPECT_EQ(debugSwitchFilePath(), "/vyndebug.info");
  setenv(kDebugSwitchEnv, "", 1);
  EXPECT_EQ(debugSwitchFilePath(), "/vyndebug.info");
  setenv(kDebugSwitchEnv, "/tmp/elsewhere.info", 1);
  EXPECT_EQ(debugSwitchFilePath(), "/tmp/elsewhere.info");
  unsetenv(kDebugSwitchEnv);
}

}  // namespace
}  // namespace kx::platform
