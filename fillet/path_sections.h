// The sections of a closed tool path: the stretches between consecutive flagged points (flag byte not 0),
// the number of points each needs for a chord error within a tolerance, their resampling and spreading,
// the tool axes blended along them, and parameters kept in step across the paths of a run.
#pragma once

namespace kx {

struct CurveList;
struct PathPointList;
class PathParamCursor;

// Sections counted per path: the first four.
inline constexpr int kPathSampleSections = 4;

// The first index after start whose flag is not 0, or the last index when none is (also for a list
// without flags); -1 when start >= count - 1.
int pathNextFlagged(int start, const PathPointList* path);

// The point and tool axis at t (the axis only for a list with axes), found through the cursor: the same
// point and axis as pathListAxisAtParam gives. The index of the segment's first point; -1 outside the list.
int pathCursorPointAndAxis(const PathPointList* path, PathParamCursor& cursor, double t, double* point, double* axis);

// The section [a, b] under chord-length parameters from 0, of length L: at every point with points at
// parameter +-h (h = 1, 0.1 L when L < 10), the radius of the circle through the three, infinite where
// they lie on a line. 1 with *length = L and the smallest radius (infinite when every such three are on a
// line); 0 when no point has both (nothing written); -1 when memory runs out.
int pathSectionSmallestRadius(const PathPointList* path, int a, int b, double* length, double* radius);
// The points that keep the chord error within tolerance t at radius r along length L: r raised to t when
// below t / 2, then trunc(L / sqrt(2 r t - t^2)) + 1 (1 for an infinite radius), at most 1,000,000; 0
// for a tolerance that is not positive.
int chordSampleCount(double length, double radius, double tolerance);

// The points the section [a, b] needs so that chords stay within tolerance t of it: L = its chord length,
// h = 1 (0.1 L when L < 10); at every point with points at chord parameter +-h the radius r of the circle
// through the three, the smallest r (raised to t when below t / 2); trunc(L / sqrt(2 r t - t^2)) + 1, at
// most 1,000,000. 0 when no radius is found (a straight or short section) or for a degenerate range or a
// tolerance that is not positive; -1 when memory runs out.
int pathSegmentSampleCount(const PathPointList* path, int a, int b, double tolerance);
// counts zeroed, then one count per section from index 0, for at most four sections. 1; -1 when memory
// runs out.
int pathSegmentSampleCounts(int counts[kPathSampleSections], const PathPointList* path, double tolerance);
// Per section the largest count over all paths. 1; -1 when memory runs out.
int pathsSegmentSampleCountsMax(int counts[kPathSampleSections], const CurveList* paths, double tolerance);

// The inner points of [a, b] moved to even parameter steps along the section (points and axes taken
// from it as they were); the count stays.
void pathSegmentSpreadEven(PathPointList* path, int a, int b);
// The section [a, b] replaced by max(n, 3) points at even parameter steps along it, its ends with their
// axes and flags kept, the inner points with flag 0. The section's new end index, or -1 when memory runs
// out (the path unchanged).
int pathSegmentResample(PathPointList* path, int a, int b, int n);
// Every section from index 0: with counts, section j < 4 resampled with counts[j] points (the sections
// beyond the fourth left as they are); without, every section spread evenly. 1; -1 when memory runs out.
int pathResampleSegments(PathPointList* path, const int* counts);
// Switches the polar axis blend off for the rest of the process, then blends the axes of every section
// between its ends by the section's parameter length.
void pathBlendSegmentAxes(PathPointList* path);

// The first path gets chord-length parameters and its section lengths are kept; every other path gets
// chord-length parameters, then each of its sections is mapped linearly to start at the new parameter of
// its first point and to have the first path's length of that section (its own chord length beyond the
// first path's sections). So all paths have equal parameters at their flagged points. 1; -1 when memory
// runs out.
int pathsSyncSegmentParams(CurveList* paths);

}  // namespace kx
