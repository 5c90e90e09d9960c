// Entry ramps: the outermost paths raised along their tool axes so that the cut starts above the
// material and each pass sinks to its level while it goes round, with a copy of the last path at full
// height added to start from.
#pragma once

namespace kx {

struct CurveList;
struct PathPointList;

// Every point moved along its axis by (1 - t) atStart + t atEnd, t its parameter over the last one
// (0 throughout on a path whose last parameter is 0). A path without axes stays.
void pathOffsetAlongAxesBlend(PathPointList* path, double atEnd, double atStart);
// The last n paths ramp down from the height width (j / n)^2 of their place j = 1 .. n (innermost 1) at
// their start to that of the path inside them at their end (0 for the innermost); a copy of the last
// path before it moved is appended at the full width. step is the level step the widths are counted in
// (the heights depend on j / n only). Places before the first path are left out. 1; -1 when memory runs
// out (the list then as far as it was moved, without the copy).
int entryRampsLateral(CurveList* paths, int n, double width, double step);
// The same over the last n + 1 paths, j = 1 .. n + 1, with heights width j / n (quadratic 0) or
// width (j / n)^2: the last path and its copy lie at width (n + 1) / n or width ((n + 1) / n)^2.
int entryRampsRadial(CurveList* paths, int n, double width, int quadratic, double step);

}  // namespace kx
