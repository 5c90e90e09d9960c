// The macro path record: an approach or retract move anchored at a path end.
// Only the fields that the path lists and profiles read so far are present.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "geom/path_list.h"

namespace kx {

struct MacroPath {
  std::int32_t mode = 0;                            // 1 start macro (points taken in reverse), 2 end macro
  std::int32_t count = 0;                           // points in use; point 0 is the anchor on the path
  std::unique_ptr<std::array<double, 3>[]> points;  // at least count points
  std::unique_ptr<std::array<double, 3>[]> axes;    // tool axis per point, or null
};

// The record's points as a new path list (with axes, the default axis where the record has none),
// in path order: a start macro's points are reversed. Parameters are the running XY lengths from 0.
// Null for a null or inconsistent record and when memory runs out.
PathPointList* pathListFromPointRecord(const MacroPath* record);

}  // namespace kx
