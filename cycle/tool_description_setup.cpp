/*
 * Turns the cutter geometry and the holder lengths and diameters into a ToolDescription, and
 * derives the step width from a scallop height. checkToolGeometry first widens the cutter by the
 * allowance. toolDescriptionFromTool then builds the holder's first two sections, stores the
 * holder clearance in the shared ToolLengthSettings and ends by calling toolDescriptionSetShank.
 * toolDescriptionFromLengths must come after it, because it reads section 2 and that stored
 * clearance to stack sections 3 and 4. Each section and the shank can only raise holderAngle,
 * which starts at 0.
 */
#include "cycle/tool_description_setup.h"

#include <algorithm>
#include <cmath>

#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/tolerances.h"

namespace kx {

namespace {

// The smallest length override.
constexpr double kMinLengthOverride = 0.0001;
// The widest step over: 90 % of the cutter diameter.
constexpr double kMaxStepFactor = 1.8;
// Holder clearance: a fraction of the cutter radius or of the holder diameter, whichever is larger.
constexpr double kClearanceOfRadius = 0.2;
constexpr double kClearanceOfDiameter = 0.025;

// The angle of a lower holder corner seen from the cutter edge, taken when larger.
void takeLargerAngle(ToolDescription* tool, double diameter, double height) {
  // A section that starts at the tip height is skipped, since atan2 would turn any wider holder
  // there into 90 degrees.
  if (std::fabs(height) < kGeomTol) return;
  const double a = std::atan2(diameter / 2.0 - tool->radius, height);
  if (a > tool->holderAngle) tool->holderAngle = a;
}

// Holder offset of the sections: allowance plus clearance, unless tool-length mode or an override rules.
double holderOffset(double allowance, double clearance) {
  const ToolLengthSettings& s = toolLengthSettings();
  return s.toolLengthMode == 0 ? allowance + clearance : allowance;
}

}  // namespace

void toolLengthModeSet(int mode) { toolLengthSettings().toolLengthMode = mode; }

void toolLengthOverrideSet(double value) {
  ToolLengthSettings& s = toolLengthSettings();
  s.lengthOverrideSet = 1;
  // Any smaller or negative value becomes 0.0001, so the holder offset, which is twice this value,
  // stays positive.
  s.lengthOverride = std::max(value, kMinLengthOverride);
}

void checkToolGeometry(CutterGeometry* cutter, double allowance, int toolTipMode) {
  const double a = allowance;
  const double r = cutter->radius;
  const double c = cutter->cornerRadius;
  // Example: a flat cutter of radius 5 with allowance 0.2 becomes a torus of radius 5.2 and corner
  // radius 0.2. With an allowance of 0 or below it stays flat, and its bottomOffset becomes -a.
  switch (cutter->kind) {
    case kCutterBall:
      cutter->radius = cutter->cornerRadius = r + a;
      cutter->bottomOffset = toolTipMode == 1 ? r : 0.0;
      break;
    case kCutterFlat:
      cutter->radius = r + a;
      if (a <= kGeomTol) {
        cutter->cornerRadius = 0.0;
        cutter->bottomOffset = -a;
      } else {
        cutter->kind = kCutterTorus;
        cutter->cornerRadius = a;
        cutter->bottomOffset = 0.0;
      }
      break;
    case kCutterTorus:
      cutter->radius = r + a;
      if (c + a <= kGeomTol) {
        cutter->kind = kCutterFlat;
        cutter->cornerRadius = 0.0;
        cutter->bottomOffset = -c - a;
      } else {
        cutter->cornerRadius = c + a;
        cutter->bottomOffset = toolTipMode == 1 ? c : 0.0;
      }
      break;
    default:
      break;
  }
  cutter->shaftDiameter += 2.0 * a;
  // The tip length shrinks to the straight part above the rounded end, measured with the widened
  // radii, and never goes below 0.
  if (cutter->kind == kCutterBall) cutter->tipLength -= cutter->radius;
  if (cutter->kind == kCutterTorus) cutter->tipLength -= cutter->cornerRadius;
  if (cutter->tipLength < 0.0) cutter->tipLength = 0.0;
  // Radius and corner radius grew by the same allowance, so this only happens when the input
  // corner radius already exceeded the radius. The radius is then raised to match.
  if (cutter->kind == kCutterTorus && cutter->radius + kGeomTol < cutter->cornerRadius) {
    messageNumberText(message_level::kError, message_id::kCornerAboveShank,
                      "* Fehler: Eckenradius groesser als Schaftradius", nullptr);
    cutter->radius = cutter->cornerRadius;
  }
  if (cutter->radius < -kGeomTol) {
    messageNumberText(message_level::kError, message_id::kNegativeAllowance, "* Aufmass + Radius < 0, korrigiert auf 0",
                      nullptr);
    cutter->radius = 0.0;
  }
}

void toolDescriptionFromTool(ToolDescription* tool, const CutterGeometry* cutter, double allowance, double length1,
                             double length2, double totalLength, double diameter1, double diameter2, int thickShaft) {
  ToolLengthSettings& s = toolLengthSettings();
  const double r = cutter->radius;
  const double c = cutter->cornerRadius;
  // Example: radius 5 and diameter1 20 give max(1.0, 0.5) = 1.0. With allowance 0 and tool-length
  // mode 0, each section grows by h = 1.0 on each side.
  const double k = std::max(kClearanceOfRadius * r, kClearanceOfDiameter * diameter1);
  s.holderClearance = k;
  double h = holderOffset(allowance, k);
  // An override replaces both values: the stored clearance becomes the override, and h becomes
  // twice the override.
  if (s.lengthOverrideSet) {
    s.holderClearance = s.lengthOverride;
    h = 2.0 * s.lengthOverride;
  }
  tool->kind = cutter->kind;
  tool->radius = r;
  tool->cornerRadius = c;
  tool->tipOffset = cutter->bottomOffset;
  tool->thickShaft = thickShaft;
  // Heights are measured from the tool tip; the holder starts above the cutter's reference point.
  const double t = (cutter->kind == kCutterBall || cutter->kind == 12) ? r : (cutter->kind == kCutterTorus ? c : 0.0);
  // Example: total length 60 on a ball of radius 5 with h 1 puts the holder start at 54. A holder
  // longer than the tool clamps it to 0.
  tool->holderStart = std::max(totalLength - t - h, 0.0);
  tool->section1Top = tool->holderStart + length2;
  tool->section2Top = tool->section1Top + length1;
  tool->section1Diameter = diameter2 + 2.0 * h;
  tool->section2Diameter = diameter1 + 2.0 * h;
  tool->section3Diameter = tool->section2Diameter;
  tool->section3Top = tool->section4Top = 0.0;
  // Only toolDescriptionFromLengths sizes section 4; until then it is no wider than section 3.
  tool->section4Diameter = tool->section3Diameter;
  // toolDescriptionSetShank, called at the end, replaces the tip length, shaft diameter, chamfer
  // and taper set here.
  tool->tipLength = tool->holderStart;
  tool->shaftDiameter = 2.0 * r;
  tool->chamferLength = tool->taperAngle = 0.0;
  tool->holderAngle = 0.0;
  for (double& v : tool->toolSpare) v = 0.0;
  takeLargerAngle(tool, tool->section1Diameter, tool->holderStart);
  takeLargerAngle(tool, tool->section2Diameter, tool->section1Top);
  toolDescriptionSetShank(tool, cutter->tipLength, cutter->shaftDiameter, cutter->chamferLength, cutter->taperAngle);
}

void toolDescriptionSetShank(ToolDescription* tool, double tipLength, double shaftDiameter, double chamferLength,
                             double taperAngle) {
  // Tip and chamfer are clipped so the shank never reaches above the holder start. A zero shaft
  // diameter means the cutter's own diameter.
  tool->tipLength = std::min(tipLength, tool->holderStart);
  tool->shaftDiameter = std::fabs(shaftDiameter) < kGeomTol ? 2.0 * tool->radius : shaftDiameter;
  tool->chamferLength = std::min(chamferLength, tool->holderStart - tool->tipLength);
  tool->taperAngle = taperAngle;
  // A shank as wide as the cutter adds no angle. Otherwise its top edge, at tip plus chamfer
  // height, can raise holderAngle.
  if (std::fabs(tool->shaftDiameter - 2.0 * tool->radius) >= kGeomTol) {
    const double a = std::atan2(tool->shaftDiameter / 2.0 - tool->radius, tool->tipLength + tool->chamferLength);
    if (a > tool->holderAngle) tool->holderAngle = a;
  }
}

void toolDescriptionFromLengths(ToolDescription* tool, double allowance, double diameter3, double length3,
                                double diameter4, double length4) {
  const ToolLengthSettings& s = toolLengthSettings();
  // With an override this gives twice the override, matching toolDescriptionFromTool, because that
  // call stored the override as holderClearance.
  const double h = s.lengthOverrideSet ? 2.0 * s.holderClearance : holderOffset(allowance, s.holderClearance);
  bool widened3 = false, widened4 = false;
  tool->section3Diameter = diameter3 + 2.0 * h;
  // Each upper section is made at least as wide as the one below it. When both sections were only
  // widened, the angle checks are skipped.
  if (tool->section3Diameter < tool->section2Diameter + kGeomTol) {
    tool->section3Diameter = tool->section2Diameter;
    widened3 = true;
  }
  tool->section4Diameter = diameter4 + 2.0 * h;
  if (tool->section4Diameter < tool->section3Diameter + kGeomTol) {
    tool->section4Diameter = tool->section3Diameter;
    widened4 = true;
  }
  tool->section3Top = tool->section2Top + length3;
  tool->section4Top = tool->section3Top + length4;
  if (widened3 && widened4) return;
  takeLargerAngle(tool, tool->section3Diameter, tool->section2Top);
  takeLargerAngle(tool, tool->section4Diameter, tool->section3Top);
}

namespace {

// The torus profile across the path: the ellipse with half axes d and e offset by c, at u in [0, pi/2].
struct TorusProfile {
  // d = r - c and e = d sin(tilt). At u = 0 a point has y 0 and x r (for e > 0); at pi/2 it has y
  // e + c and x 0 (for d > 0).
  double d, e, c;
  bool eval(double u, double& x, double& y) const {
    const double cu = std::cos(u), su = std::sin(u);
    const double q = std::sqrt(e * e * cu * cu + d * d * su * su);
    // A degenerate profile yields no point, and the callers return the cap. For example, zero tilt
    // makes e 0 at u = 0.
    if (q < kGeomTol) return false;
    y = e * su + c * d * su / q;
    x = d * cu + c * e * cu / q;
    return true;
  }
};

double torusStepWidth(double r, double c, double s, double theta) {
  const double fallback = kMaxStepFactor * r;
  const double d = r - c;
  const double e = d * std::sin(theta);
  // The target lies the scallop height below the top e + c, with the height capped at 90 % of e +
  // c. Example: r 5, c 1 and tilt 30 degrees give d 4, e 2 and a top of 3; a scallop of 0.1 gives
  // target 2.9.
  const double target = e + c - std::min(s, 0.9 * (e + c));
  const TorusProfile profile{d, e, c};
  double lo = 0.0, hi = kPi / 2.0, xLo, yLo, xHi, yHi;
  if (!profile.eval(lo, xLo, yLo) || !profile.eval(hi, xHi, yHi)) return fallback;
  // A target outside the profile's height range has no solution, so the 1.8 r cap is returned.
  if (target < yLo - kGeomTol || target > yHi + kGeomTol) return fallback;
  // Bisection keeps y(lo) below the target and y(hi) at or above it, until the two differ by at
  // most the tolerance.
  while (std::fabs(yHi - yLo) > kGeomTol) {
    const double mid = 0.5 * (lo + hi);
    double x, y;
    if (!profile.eval(mid, x, y)) return fallback;
    if (y >= target) {
      hi = mid;
      yHi = y;
    } else {
      lo = mid;
      yLo = y;
    }
  }
  double x, y;
  if (!profile.eval(0.5 * (lo + hi), x, y)) return fallback;
  // The width is twice the profile's half width x at the target height, capped at 1.8 r.
  return std::min(2.0 * x, fallback);
}

}  // namespace

double scallopStepWidth(const CutterGeometry* cutter, double scallopHeight, double tiltAngle) {
  const double r = cutter->radius;
  const double s = scallopHeight;
  const double fallback = kMaxStepFactor * r;
  if (cutter->kind == kCutterBall) {
    // Ball: the chord of a circle at depth s is 2 sqrt(2rs - s^2). For r 5 and s 0.01 this is 2
    // sqrt(0.0999), about 0.632.
    if (s > r || !(2.0 * r * s - s * s >= 0.0)) return fallback;
    return std::min(2.0 * std::sqrt(2.0 * r * s - s * s), fallback);
  }
  if (cutter->kind == kCutterTorus) return torusStepWidth(r, cutter->cornerRadius, s, tiltAngle);
  // Flat cutters: the tilted end acts as an ellipse with half axes r and e, so the circle formula
  // is scaled by r/e. Zero tilt, or a scallop above e, returns the cap.
  const double e = r * std::sin(tiltAngle);
  if (s > e || e < kGeomTol || !(2.0 * e * s - s * s >= 0.0)) return fallback;
  return std::min(2.0 * (r / e) * std::sqrt(2.0 * e * s - s * s), fallback);
}

}  // namespace kx
