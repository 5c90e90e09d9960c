// Outlines of the tool components from the run's tool description or from a named contour of a tool
// contour file.
//
// Tool description fields by role (heights from the tool point): r = radius, c = cornerRadius,
// G = holderStart, L = tipLength, D = shaftDiameter, T = chamferLength (transition from the cutting
// diameter to D), cone angle = taperAngle (degrees). The holder is sections 1 and 2 (diameters
// section1Diameter, section2Diameter; heights section1Top, section2Top); the head sits on the holder
// (bottom section2Top) and is sections 3 and 4 (diameters section3Diameter, section4Diameter; heights
// section3Top, section4Top).
#pragma once

#include <cstdint>

#include "collision/tool_profile.h"
#include "settings/tool_description.h"

namespace kx {

// Process-wide cutter override of the outline builders: a cutter diameter that replaces 2 r, and a
// length added to the heights of the cutter outline. Nothing sets them in a run (they stay 0); tests
// write them, never during a build.
struct CutterOutlineOverride {
  std::int32_t diameterSet = 0;
  double diameter = 0.0;
  double extraLength = 0.0;
};
CutterOutlineOverride& cutterOutlineOverride();

// Outcome of the builders that may give no outline.
inline constexpr int kOutlineBuilt = 1;
inline constexpr int kOutlineNone = 0;     // the component is left out
inline constexpr int kOutlineFailed = -1;  // no memory, or the contour file could not be read to its end

// Bottom face at G, a cone or step to section 2's radius at section1Top, a cylinder up to section2Top
// (kind 1). Null when memory runs out.
ToolProfile2D* holderProfileFromTool(const ToolDescription* td);
// Bottom face at section2Top, a cone or step to section 4's radius at section3Top, a cylinder up to
// section4Top (kind 2). Null when memory runs out.
ToolProfile2D* headProfileFromTool(const ToolDescription* td);

// 1 when the cutter's diameter at the top of its cutting length, less the allowance a, stays at least
// 0.001 inside the shank (D - 2 a).
int shankWiderThanCutter(const ToolDescription* td, double a);
// The shank from the cutter's top to the holder (kind 3): the transition step when r < D / 2, then the
// cylinder of D up to G. Built only when the shank is at least as wide as the cutter (or the thick-shank
// flag is set) and shankWiderThanCutter holds; null otherwise and when memory runs out (status tells).
// reservedKind is not read.
ToolProfile2D* shankProfileFromTool(const ToolDescription* td, int reservedKind, double allowance,
                                    int* status = nullptr);
// Puts the shank steps below the holder outline (kind 1): from the cutter's top (diameter, or D when
// it is 0; widened for a tapered cutter) to D over T, then D up to the holder. Returns the holder with
// the steps in front when they reach below it, the steps alone when holder is null, else holder
// unchanged. Null when memory runs out; holder then unchanged and still the caller's.
ToolProfile2D* toolProfilePrependShank(ToolProfile2D* holder, const ToolDescription* td, double diameter, int tapered);

// The named contour of an exchange-format contour file as an outline of the given kind: read with the
// chord tolerance readTol (the mirror's contour flag off meanwhile), scaled by the unit factor, moved
// so that it starts at baseHeight, made monotone in x and y, joined to the axis at both ends, collinear
// segments merged. Null when the file holds no contour of that name or it has no points (status
// kOutlineNone), and when the file cannot be read to its end or memory runs out (kOutlineFailed).
ToolProfile2D* toolProfileFromContourFile(const char* file, const char* name, double readTol, double baseHeight,
                                          std::uint16_t kind, int* status = nullptr);

// Builders of the part-model option of the tool assembly (no setting selects it).
// The cutter cylinder (0, r) -> (d / 2, r) -> (d / 2, L) with d = 2 r, the transition to D and the
// shank up to G in front of outline (kind 3). Returns outline; null when memory runs out (outline
// unchanged).
ToolProfile2D* toolProfilePrependShankCylinder(ToolProfile2D* outline, const ToolDescription* td);
// The cylindrical cutter with its shank up to G, radii reduced by half the offset (kind 3).
ToolProfile2D* cutterProfileFromTool(const ToolDescription* td, double offset);
// The cone of a tapered cutter up to its cutting length, then the shank up to G, radii reduced by half
// the offset (kind 3).
ToolProfile2D* taperedCutterProfile(const ToolDescription* td, double offset);

}  // namespace kx
