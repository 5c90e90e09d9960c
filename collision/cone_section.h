// Tapered cutters: the cone section's drop onto a triangle and the process-wide taper values.
#pragma once

#include <cstdint>

#include "collision/cutter_geometry.h"
#include "collision/facet_contact.h"

namespace kx {

// Work record of the cone-section drop and of the conical lift along the tool axis.
struct ConeLiftResult {
  double axisX, axisY;  // the axis point in plan
  double lowerRadius, upperRadius;
  double lowerHeight, upperHeight;  // above the tip
  double base[3];
  double direction[3];
  double checkLength;
  double contact[3];
  double last;  // -1 after init
};

void coneLiftResultInit(ConeLiftResult* record);

// Lower radius a at height c above the tip, upper radius b at height d: 1 when it raised the best
// (tip) height, with contact point and kind 1; else 0. The kind is reset to 0 first.
std::int32_t dropConeSectionOnTriangle(FacetContact* contact, double a, double b, double c, double d);

// The taper of the current cutter. Written by taperedConeSetup outside parallel loops (model
// preparation, axial lift); only read while they run.
struct TaperedConeParams {
  std::int32_t tapered = 0;
  double angle = 0.0;   // degrees
  double height = 0.0;  // H: the cone is measured up to it
  double tangentRadius = 0.0;
  double upperRadius = 0.0;
  double tangentHeight = 0.0;
  double heightAgain = 0.0;
  double radiusExcess = 0.0;
};

void taperedConeSetup(const CutterGeometry* cutter);
// The same values into a caller's record.
void taperedConeCompute(const CutterGeometry* cutter, TaperedConeParams* out);
const TaperedConeParams& taperedConeParams();

}  // namespace kx
