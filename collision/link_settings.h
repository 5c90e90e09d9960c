// Process-wide settings of the link paths between passes: the interpolation check of each model
// kind and the link-path pair that nothing sets.
#pragma once

#include <cstdint>

namespace kx {

struct LinkIpolCheck {
  std::int32_t flag = 0;
  double angle = 0.0;  // radians
};

// Written on the host's thread by the run set-up before the computation; read-only afterwards.
struct LinkIpolSettings {
  LinkIpolCheck triangles;  // read by the link-path construction of the link macros
  LinkIpolCheck quads;      // read by no operation
  std::int32_t pathFlag = 0;
  double pathValue = 0.0;
};
const LinkIpolSettings& linkIpolSettings();

// Store the flag and the angle, given in degrees, of the triangle or the quad side.
void linkSetIpolCheckT(double angleDegrees, std::int32_t flag);
void linkSetIpolCheckQ(double angleDegrees, std::int32_t flag);

// The link-path pair: the value into *out (0.0) and the flag as the result (0); no operation sets them.
std::int32_t linkGetPathSettings(double* out);

}  // namespace kx
