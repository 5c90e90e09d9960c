// Tool axes across the turns round the blade edges: each turn piece joins the last axis of the side
// before it to the first axis of the side after it, turning about the x axis and tilting toward it.
#pragma once

namespace kx {

struct Plane;
struct PathPointList;
struct SectionSet;

// The 7th-order smoothstep from 0 to 1: value 0 and 1 at the ends, its first three derivatives zero there.
double smoothStepUnit(double u);

// The angle theta in [0, 2 pi) that turns the unit in-plane direction a about the plane's normal
// (pointRotateAboutAxis) onto b: acos(a . b) or 2 pi minus it, whichever turn lands closer to b.
double planeOrientedAngle(const Plane* plane, const double a[3], const double b[3]);

// v tilted toward dir by angle (toward -dir by -angle for a negative one), the target itself when v lies
// closer to it than that.
void vectorTurnToward(const double dir[3], double v[3], double angle);

// Sets the inner axes of the piece from its first and last axes, with e = (1, 0, 0) for dir not 0, else
// (-1, 0, 0): the projection of the first axis onto the plane normal to e turns about e onto that of the
// last in proportion to u = the point's share of the piece's parameter range (smoothstepped with smooth
// set), and the tilt toward e goes linearly in u from the first axis's to the last's. The first and
// last axes stay. 1; -1 for a piece without axes (nothing changed).
int pieceAxesBlend(PathPointList* piece, int dir, int smooth);
// The same on an explicit array of the piece's count vectors (three doubles each), with the piece's
// parameters: the first and last vectors stay, the inner ones become unit vectors. 1; -1 for a null array.
int vectorArrayBlend(double* vectors, const PathPointList* piece, int dir, int smooth);

// The sense in which a loop round the blade goes about the x axis, for the turns' dir: 1 when it turns from
// +y toward +z (its signed area in the (y, z) plane is positive), 0 the other way, -1 for a loop without area.
// The tool axes turn round the caps as the blade's outward normal does along the loop.
int loopTurnSense(const PathPointList* loop);

// For turn kinds 1 and 3, every turn piece j: its first axis becomes the last axis of piece j of the kind
// before, its last axis the first axis of piece j of the kind after (with the continuation flag, the
// last turn of every loop but the last takes that of piece j + 1), then pieceAxesBlend. Per-point
// vectors and weights present on both neighbouring kinds are blended across the turn the same way.
// 1; -1 when memory runs out (the turns done so far keep their new axes).
int turnAxesBlend(SectionSet* set, int dir, int smooth);

}  // namespace kx
