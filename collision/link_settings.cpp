#include "collision/link_settings.h"

namespace kx {

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

LinkIpolSettings& state() {
  static LinkIpolSettings s;
  return s;
}

}  // namespace

const LinkIpolSettings& linkIpolSettings() { return state(); }

void linkSetIpolCheckT(double angleDegrees, std::int32_t flag) {
  state().triangles.flag = flag;
  state().triangles.angle = angleDegrees * kRadiansPerDegree;
}

void linkSetIpolCheckQ(double angleDegrees, std::int32_t flag) {
  state().quads.flag = flag;
  state().quads.angle = angleDegrees * kRadiansPerDegree;
}

std::int32_t linkGetPathSettings(double* out) {
  if (out) *out = state().pathValue;
  return state().pathFlag;
}

}  // namespace kx
