// What the tool assembly's files share: its process-wide state, the ends of a failed build, and the
// thread slots a build finishes with.
#pragma once

#include "collision/tool_assembly.h"

namespace kx::assembly {

ToolAssemblyCollision& state();

inline bool named(const char* s) { return s && s[0] != '\0'; }

// A failed build: the state freed and marked so that every later check answers a collision.
// kAssemblyBuildFailed, after message 333 naming the file for message_id::kFileRead, else after 334.
int failBuild(int message, const char* file);
int noMemory();
// A null part, tool or file record: nothing to build from.
int missingInput();

// Thread slots with a model per existing movable list; false when memory runs out.
bool buildThreadSlots();

}  // namespace kx::assembly
