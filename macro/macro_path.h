// The macro path record: an approach (start) or retract (end) move anchored at a path end, built
// outward from the path point by the macro builder (macro/macro_builder.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "geom/path_list.h"
#include "geom/profile.h"

namespace kx {

// The arc a generator describes; all zero unless one does.
struct MacroArcData {
  std::int32_t type = 0;     // 0 none, 1 circular arc, 2 helix
  std::int32_t sense = 0;    // +1 or -1
  double inclination = 0.0;  // helix ramp angle, radians
  double radius = 0.0;
  double first[3] = {0.0, 0.0, 0.0};
  double second[3] = {0.0, 0.0, 0.0};
  double centre[3] = {0.0, 0.0, 0.0};
};

// One line of a macro file, kept with the macro read from it. The chain is owned by its head.
struct MacroSourceLine {
  std::int32_t index = 0;        // point the line's geometry starts at (the count when it was read)
  std::unique_ptr<char[]> text;  // owned copy of the line, NUL-terminated
  std::unique_ptr<MacroSourceLine> next;
  MacroSourceLine() = default;
  MacroSourceLine(const MacroSourceLine&) = delete;
  MacroSourceLine& operator=(const MacroSourceLine&) = delete;
  // Unlinks the rest of the chain one record at a time: a long file must not recurse once per line.
  ~MacroSourceLine() {
    std::unique_ptr<MacroSourceLine> rest = std::move(next);
    while (rest) rest = std::move(rest->next);
  }
};

struct MacroPath {
  std::int32_t mode = 0;                            // 1 start macro (points taken in reverse), 2 end macro
  std::int32_t kind = 0;                            // macro kind; 100 for a macro file
  std::int32_t capacity = 0;                        // point places
  std::int32_t count = 0;                           // points in use (<= capacity); point 0 is the anchor on the path
  double lift = 0.0;                                // shift along the direction (macroShiftAlongDirection)
  std::unique_ptr<std::array<double, 3>[]> points;  // capacity points
  double direction[3] = {0.0, 0.0, 1.0};            // macro direction; the path-following kinds store the tool axis
  std::unique_ptr<std::array<double, 3>[]> axes;    // tool axis per point, or null
  std::unique_ptr<MacroSourceLine> sourceLines;     // macro files only, else null
  double chordDirection[3] = {0.0, 0.0, 0.0};       // unit (p1 - p2), zero when the two nearly coincide
  MacroArcData arc;
};

// A record of the mode and kind with room for capacity points (and axes when asked), count 0, the
// other fields at their defaults; null when capacity is below 1 or memory runs out.
MacroPath* macroPathCreate(std::int32_t mode, std::int32_t kind, std::int32_t capacity, bool withAxes);
// Releases the record with its points, axes and source lines; null is accepted.
void macroPathFree(MacroPath* path);

struct MacroPathDeleter {
  void operator()(MacroPath* path) const { macroPathFree(path); }
};
using MacroPathPtr = std::unique_ptr<MacroPath, MacroPathDeleter>;

// The record's points as a new path list (with axes, the default axis where the record has none),
// in path order: a start macro's points are reversed. Parameters are the running XY lengths from 0.
// Null for a null or inconsistent record (count outside 0 .. capacity, points missing) and when memory
// runs out.
PathPointList* pathListFromPointRecord(const MacroPath* record);

// The record's points as a new profile, in path order (a start macro's points reversed), z kept beside.
// Null for an empty or inconsistent record or when memory runs out.
Profile* profileFromPointRecord(const MacroPath* record);

}  // namespace kx
