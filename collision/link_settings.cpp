/*
 * Keeps the process-wide link settings in one function-local static: the two setters write it,
 * converting degrees to radians, and linkIpolSettings hands it out read-only; nothing here writes
 * pathFlag or pathValue.
 */
#include "collision/link_settings.h"

#include "geom/tolerances.h"

namespace kx {

namespace {

LinkIpolSettings& state() {
  static LinkIpolSettings s;
  return s;
}

}  // namespace

const LinkIpolSettings& linkIpolSettings() { return state(); }

void linkSetIpolCheckT(double angleDegrees, std::int32_t flag) {
  state().triangles.flag = flag;
  state().triangles.angle = angleDegrees * kDegToRad;
}

void linkSetIpolCheckQ(double angleDegrees, std::int32_t flag) {
  state().quads.flag = flag;
  state().quads.angle = angleDegrees * kDegToRad;
}

std::int32_t linkGetPathSettings(double* out) {
  if (out) *out = state().pathValue;
  return state().pathFlag;
}

}  // namespace kx
