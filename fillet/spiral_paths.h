// Spiral transitions: each pass flows into the next inner one while it goes round, so that the passes
// form one descending spiral; the blended points rest on the blade along their turned axes.
#pragma once

namespace kx {

struct CurveList;
struct FacetModel;
struct PathPointList;

// The blade model's cutter, its reference point set down along -axis from p by its radius and lifted
// back along the axis until it touches no facet: p becomes the ball centre resting on the blade. 1;
// -1 (p unchanged) when the lift fails.
int pointRestOnBlade(double p[3], const double axis[3], const FacetModel* blade);
// A copy of the last path appended (with its key), then every path but the first and the copy blended
// into the path inside it, outermost first. 1; -1 when memory runs out (nothing blended then) or a
// path has no axes (the paths before it blended).
int spiralPathsBuild(CurveList* paths, const FacetModel* blade);
// Every point of a at parameter t moved toward b's point at t by s = t / (a's last parameter), its axis
// turned toward b's axis there by s times the angle between them, and rested on the blade between the
// ends: a starts on its own level and ends on b's. Beyond b's range b's nearer end stands in. Points
// run in parallel. 1; -1 for a path without axes or an empty b (a unchanged).
int spiralBlendPath(PathPointList* a, const PathPointList* b, const FacetModel* blade);

}  // namespace kx
