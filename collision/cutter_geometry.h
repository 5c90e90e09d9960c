// The cutter that is tested against a faceted model.
#pragma once

#include <cstdint>

namespace kx {

// Cutter kinds.
inline constexpr std::int16_t kCutterBall = 1;   // corner radius equals the radius
inline constexpr std::int16_t kCutterFlat = 2;   // corner radius 0
inline constexpr std::int16_t kCutterTorus = 3;  // corner radius between
// A cone section: the conical flank between two radii and heights, without the end below it. A
// cone section is never the whole cutter: dropped alone it misses the contacts of that lower end
// (a tapered cutter's apex, up to millimetres low), so it stands only beside a kind 1-3 end. The
// cycle builds kinds 1-3 only.
inline constexpr std::int16_t kCutterTapered = 10;

struct CutterGeometry {
  std::int16_t kind = kCutterBall;
  double radius = 5.0;
  double cornerRadius = 5.0;
  double bottomOffset = 0.0;  // height of the flat bottom above the tool point
  double tipLength = 0.0;     // length of the cutting part above the corner
  double shaftDiameter = 0.0;
  double chamferLength = 0.0;
  double taperAngle = 0.0;   // cone angle, degrees
  std::int16_t tapered = 0;  // non-zero: the cone values apply
};

}  // namespace kx
