/*
 * A pin stores a pointer to its own copy of the switches in the task-carried slot, and its
 * destructor restores the previous value, so pins nest.
 */
#include "collision/check_switches.h"

#include "geom/task_split.h"

namespace kx {

const CollisionSwitches* collisionSwitchesPinned() { return static_cast<const CollisionSwitches*>(taskCarried()); }

CollisionSwitchesPin::CollisionSwitchesPin(const CollisionSwitches& w) : switches_(w), saved_(taskCarried()) {
  taskCarried() = &switches_;
}

CollisionSwitchesPin::~CollisionSwitchesPin() { taskCarried() = saved_; }

}  // namespace kx
