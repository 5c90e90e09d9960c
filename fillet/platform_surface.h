// The platform (hub or shroud) surfaces of the fillet computation, reduced to one of two shapes: a
// surface of revolution (axis, local frame, meridian) or two boundary curves joined by straight
// rulings. Built from the platform's surface file, then offset, extended, transformed and blended
// toward a plane by the offset-level builders, each on its own copy.
#pragma once

#include <cstdint>
#include <memory>

#include "fillet/meridian.h"
#include "geom/mat4.h"
#include "geom/polyline3d.h"

namespace kx {

struct Plane;

// Everything in the calculation frame.
struct PlatformSurface {
  std::int32_t kind = 0;  // 0 none (fresh record), 1 rotational, 2 planar or ruled
  // Kind 1: local axis-frame coordinates (row vectors) to the calculation frame; identity otherwise.
  Mat4 localToCalc{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  Mat4 calcToLocal{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  // Kind 1: a point of the axis; planar: where the plane meets the x axis; ruled: the middle point of
  // the middle ruling.
  double origin[3] = {0.0, 0.0, 0.0};
  // Kind 1: the unit axis (the local z axis); planar: the unit normal, x >= 0; ruled: (0, 0, 1).
  double direction[3] = {0.0, 0.0, 1.0};
  MeridianPtr meridian;  // kind 1: (radius, local height)
  // Kind 2: the rulings join the points of A and B at equal parameters; B's parameters span A's range.
  PolylinePtr boundaryA;
  PolylinePtr boundaryB;
};

// A fresh record (kind 0), or null when memory runs out. Release with platformFree.
PlatformSurface* platformCreate();
void platformFree(PlatformSurface* p);  // null allowed
// A deep copy, or null (also for null).
PlatformSurface* platformCopy(const PlatformSurface* p);

struct PlatformDeleter {
  void operator()(PlatformSurface* p) const { platformFree(p); }
};
using PlatformPtr = std::unique_ptr<PlatformSurface, PlatformDeleter>;

// Classifies the file's first surface, trying rotational, planar and ruled in turn, and reports the
// shape found (messages 5801, 5805, 5806). Null when it is none of them, or for an axis parallel to
// the x axis, a plane parallel to the x axis or crossing it beyond +-10000, a plane normal along z, or
// a step that fails.
PlatformSurface* platformFromSurfaceFile(const char* surfaceFile);

// Moves the surface by d along its normal (kind 1: to the left of the meridian's direction; kind 2:
// along the normal of the rulings, the plane's direction for a planar platform). 1 (also for
// |d| < 1e-5, nothing changed); -1 when the offset fails or for kind 0, the record unchanged.
int platformOffset(PlatformSurface* p, double d);
// Lengthens the surface along its ends to the height range [zLow, zHigh] (kind 1: local heights;
// kind 2: calculation z) and, for kind 2, widens it to the y range. 1; -1 for a degenerate end
// segment, an end without height component, or kind 0, the record unchanged.
int platformExtend(PlatformSurface* p, double zLow, double zHigh, double yLow, double yHigh);
// Applies m (row vectors). 1; -1 for kind 0 (unchanged), or when the frames or the meridian cannot be
// rebuilt: the record then holds the new axis and must be discarded.
int platformTransform(PlatformSurface* p, const Mat4* m);
// Moves every point toward its projection onto the plane by the weight (0 nothing, 1 onto it); a
// rotational platform's axis moves 1000 weight away from the profile along x, so that its surface
// approaches the plane. 1; -1 for kind 0 (unchanged), or when the frames or the meridian cannot be
// rebuilt: the record then must be discarded.
int platformBlendToPlane(PlatformSurface* p, const Plane* plane, double weight);

// --- steps of the above, open to the tests ---
// Local frame of a rotational platform from origin and direction: 1; -1 for an axis parallel to x.
int platformSetAxisFrames(PlatformSurface* p);
// The meridian from a polyline in model coordinates (mapped in place into the local frame): 1; -1 with
// no meridian left when it cannot be built.
int platformSetMeridian(PlatformSurface* p, Polyline3D* poly);
// A ruled platform (boundaries on a common parameter) in the orientation of the planar one's square, whatever order
// the file wrote it in: A the boundary at lower y, both running down in z, so that the offset normal
// (tangent x ruling) points to +x. 1; -1 for another kind or boundaries of fewer than two points.
int platformOrientRuled(PlatformSurface* p);
// The rulings of a ruled platform (oriented, boundaries on a common parameter) shortened to the y range, each end
// that lies beyond it moved along its ruling onto it; the surface stays the same. The offset moves only the
// boundaries, so on a twisted platform its rulings sag off the true offset with the square of their length:
// shortened first, they stay on it near the blade. 1; -1 (unchanged) for another kind, an empty range or a ruling
// that does not rise in y.
int platformNarrow(PlatformSurface* p, double yLow, double yHigh);
// The two sides of the 20 x 20 square about origin in the plane: 1; -1 for a normal along z.
int platformMakePlanarBoundaries(PlatformSurface* p);
// c moved by d along (tangent of c) x (direction toward other at the same parameter); null when a
// tangent or a ruling cannot be formed or memory runs out.
Polyline3D* boundaryCurveOffset(const Polyline3D* c, const Polyline3D* other, double d);
// The rulings lengthened outward: A's points by wA away from B, then B's by wB away from the moved A.
// A point where the two curves meet (closer than 1e-5) or that has no partner stays.
void boundaryCurvesWiden(Polyline3D* a, Polyline3D* b, double wA, double wB);
// Smallest and largest y of the points (+max and -max for an empty polyline).
void polylineRangeY(const Polyline3D* poly, double* yMin, double* yMax);
// Points from model coordinates to the calculation frame, in place; parameters kept.
void polylineWorldToCalc(Polyline3D* poly);
// B's parameters mapped linearly onto A's range. 1; -1 (nothing changed) for fewer than two points
// in either or an empty parameter range.
int polylineMatchParams(const Polyline3D* a, Polyline3D* b);

}  // namespace kx
