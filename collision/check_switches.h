// The switches of the tool-assembly checks and of the position tests under them.
#pragma once

#include <cstdint>

namespace kx {

// The process-wide switches of the tool-assembly checks and of the position tests under them, as one record: the
// retract and link resolution sets its own for its searches (and the moves it sends meanwhile) and puts
// the run's back; every other caller checks with the run's, the defaults.
struct CollisionSwitches {
  std::int32_t strictTri = 0;       // position tests on triangles: every lift of the clearance collides
  std::int32_t strictQuad = 0;      // the same on quads
  std::int32_t distanceCheck = 0;   // the nearest-distance pre-check, which no check selects
  std::int32_t secondPartCopy = 0;  // the part copy of the second clearance, which no builder makes
  std::int32_t partCheck = 1;       // the cutter against the part facets
};

// The switches a check on the calling thread reads: those pinned for it, else null (the process-wide
// ones).
const CollisionSwitches* collisionSwitchesPinned();

// Pins switches for the calling thread and the pieces of the loops it splits (geom/task_split.h) for the
// scope: a check that runs beside a resolution on another thread keeps the switches it started with.
class CollisionSwitchesPin {
 public:
  explicit CollisionSwitchesPin(const CollisionSwitches& w);
  ~CollisionSwitchesPin();
  CollisionSwitchesPin(const CollisionSwitchesPin&) = delete;
  CollisionSwitchesPin& operator=(const CollisionSwitchesPin&) = delete;

 private:
  CollisionSwitches switches_;
  const void* saved_;
};

}  // namespace kx
