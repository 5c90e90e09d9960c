// The tilt avoidance along a path: a second way of freeing the positions of a path. Instead of the
// tool-assembly model it tests the shank and holder segments of the tool description against the part
// and, where one touches, tilts the tool axis away until none does. The holder check hands a path to
// it only while its tilt-avoidance mode is set (OrientState::holder), which no run does.
//
// The segments, in test order, with the code a touching one gives. Heights are along the axis above the
// tool point (the cutter's reference point), as the tool description measures them:
//   1  a cylinder of the first cylinder diameter from height 0 (only when that diameter is set)
//   8  the taper: a cone from the cutter's radius at tipLength, widening by taperAngle (degrees, from the
//      axis) over chamferLength (only when taperAngle exceeds 1e-5)
//   2  the shank: a cylinder of shaftDiameter from the top of the taper (tipLength without one) to
//      holderStart; it starts at 0 when neither the first cylinder was tested nor the segment mode is
//      set, and a kind-14 cutter of the lift model raises its start by the kind-14 offset
//   3, 4, 1, 6  holder sections 1 to 4: from holderStart (then each section's lower neighbour's top) to
//      section1Top ... section4Top, with section1Diameter ... section4Diameter
//   1  the last place of the sequence; the tool description holds nothing for it, so it stays empty
// A segment whose diameters agree is tested as a cylinder, else as a cone. A cylinder is a flat cutter
// of half its diameter that must not be lifted (by the model's clearance) on its way down from the top of
// the tool (toolTotalHeight) to its start; a cone must not be entered by the model's clearance. A segment
// without height or diameter (below 1e-5) is skipped; a cylinder with no height left up to the top ends
// the test as free. The upper-only mode tests the last two places alone.
#pragma once

#include <cstdint>
#include <memory>

namespace kx {

struct FacetModel;
struct FiveAxisSettings;
struct PathPointList;
struct ToolDescription;

// The top of the tool: the highest of holderStart and the section tops. The holder check hands it to
// the machine-position limit as the tool length.
double toolTotalHeight(const ToolDescription& tool);

// What one path's tests share: a copy of the lift model whose cutter the cylinder tests rewrite (the
// caller's model is never changed), the tilt of the last axis, and the count of segment tests.
struct TiltAvoidWork {
  TiltAvoidWork() = default;
  TiltAvoidWork(const TiltAvoidWork&) = delete;
  TiltAvoidWork& operator=(const TiltAvoidWork&) = delete;
  ~TiltAvoidWork();
  // 1, or 0 when memory runs out (the work is then unusable).
  int init(const FacetModel* lift);

  const FacetModel* lift = nullptr;  // not owned
  FacetModel* copy = nullptr;        // owned
  double lastAxisZ = 0.0;            // z of the last processed axis of the path; 0: none yet
  std::int64_t segmentTests = 0;     // cylinder and cone tests run
};

// 1 when some axis (or, in the shift mode, point) was changed, 0 when none was (also when the settings'
// collisionCheck is 0, the path has no axes or there is no lift model), -2 when a point could not be freed and the path
// was cut before it (messages 6011 once per process, then 6012 unless the tool-length analysis sent a pending warning).
// In the gap mode such a point becomes a gap instead (message 6007) and the path goes on. The avoid flag
// (avoidCollision) 0 turns the search off: the first touching point cuts, silently. Gaps are never tested or changed.
// segmentTests (may be null) receives the number of segment tests run.
int tiltAvoidPath(PathPointList* path, const FacetModel* lift, const FiveAxisSettings* settings,
                  std::int64_t* segmentTests = nullptr);

// 0 when no segment of the tool touches the part with the tool point at p and the approach direction
// dir (the reversed unit axis), else the code of the first that does. firstDiameter: the first cylinder.
int tiltAvoidSegmentsTouch(TiltAvoidWork& work, const ToolDescription& tool, double firstDiameter, const double p[3],
                           const double dir[3]);

// Searches a free axis for point p from axis (touching), turning it about the vertical's plane through it
// (its azimuth kept), each trial tilt at most maxTilt; then bisects between the given axis and the free
// trial to 0.001. The side (1 or 2) and the axis written, tiltChange the angle turned (positive for side
// 2); -2 when no trial is free or the host asked to stop (axis unchanged).
int tiltAvoidSearchTilt(TiltAvoidWork& work, const ToolDescription& tool, double firstDiameter, const double p[3],
                        double axis[3], int side, double maxTilt, double* tiltChange);

// The shift mode: moves p toward the target (the nearest point of the shift curve, else p moved by the
// shift distance along the axis tilted like the last axis), then back toward where it was while the
// segments stay free (bisection to 0.001). 1 with p moved; -2 when even the target touches or the host
// asked to stop (p unchanged).
int tiltAvoidShiftPosition(TiltAvoidWork& work, const ToolDescription& tool, double firstDiameter, double p[3],
                           const double axis[3]);
// The slide of the shift mode from target back toward `from`: 1 with p at the free position nearest to
// from; -2 when the target touches or the host asked to stop.
int tiltAvoidSlidePosition(TiltAvoidWork& work, const ToolDescription& tool, double firstDiameter, const double from[3],
                           const double target[3], const double axis[3], double p[3]);

}  // namespace kx
