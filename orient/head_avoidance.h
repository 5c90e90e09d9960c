// The machine-head (B/C) avoidance: reorients the tool axes of a path so that the tool assembly clears
// the machine head. Only the entry and the path kind exist so far; the avoidance itself is not built,
// and no run selects it (its mode is 0 unless a test sets it).
#pragma once

#include <cstdint>

namespace kx {

struct FiveAxisSettings;
struct PathPointList;

// The kind of the next path handed to the avoidance: 3 a link, 1 a retract; 0 a fillet path. Read once by
// the next toolAxisAvoidHeadCollision and cleared when it ends.
void avoidanceSetNextPathKind(std::int32_t kind);
std::int32_t avoidanceNextPathKind();

// The path must carry axes. Until the avoidance is built it frees nothing: -2, path unchanged.
int toolAxisAvoidHeadCollision(PathPointList* path, const FiveAxisSettings* settings);

}  // namespace kx
