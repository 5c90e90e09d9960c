// Where the geometry library looks for its debug switch file, and the plain file probe it uses.
#pragma once

#include <string>

namespace kx::platform {

// The switch file's name as the system has always known it.
inline constexpr const char* kDebugSwitchFile = "c:\\vyndebug.info";
// Environment variable that points the switch at another file (tests, field diagnosis).
inline constexpr const char* kDebugSwitchEnv = "KX_DEBUG_SWITCH_FILE";

// The switch file to read: the value of KX_DEBUG_SWITCH_FILE when set and not empty,
// else kDebugSwitchFile in native form.
std::string debugSwitchFilePath();

// A drive-letter path in native form: "c:\dir\name" becomes "/dir/name".
std::string nativePathOf(const char* windowsPath);

// True when a file of that name opens for reading (it is closed again); false for null, "" or a directory.
bool fileReadable(const char* name);

}  // namespace kx::platform
