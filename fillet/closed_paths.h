// Closed tool paths from the fillet levels: each level's two half-curves joined into one loop round the
// blade whose parameter runs from 0 to twice the first level's first half on every path, and the four
// edge curves made from the levels when no others were given.
#pragma once

namespace kx {

struct CurveList;
struct PathPointList;
struct PolylineNode;

// dst emptied, then src's points other than gaps (kind 2) with their attributes, axes and flags, and
// chord-length parameters from 0. 1; -1 when dst cannot grow.
int levelGapsRemove(PathPointList* dst, const PathPointList* src);
// Every parameter times length / last parameter; nothing for a list whose last parameter is 0 (or
// within 1e-12 of it).
void pathParamsScaleTo(PathPointList* path, double length);
// src's points from its second on appended to dst at their parameters plus dst's last parameter, with
// their attributes, axes and flags. 1; -1 when dst cannot grow.
int pathAppendAfter(PathPointList* dst, const PathPointList* src);

// One closed path per level (entries 2j and 2j + 1 of levels): the first half without gaps, then the
// second half without gaps, reversed, both scaled to the length L0 of the first level's first half, so
// every path runs from 0 to 2 L0. Each path's key is the index where its second half begins. 1; -1 when
// memory runs out (the paths appended before stay).
int pathsFromLevels(const CurveList* levels, CurveList* paths);

// Level j's two halves (entries 2j and 2j + 1) as one loop round the blade, as in pathsFromLevels but with
// chord-length parameters. Null when the list has no such level or memory runs out; the caller frees it.
PathPointList* levelClosedLoop(const CurveList* levels, int level);

// The four edge curves from the stock levels of a list in the paths' order (after levelsSetOrder), without the
// entry levels that close it: the last entryCount levels, with invertStep the last entryCount + 1 (the entry levels
// and the first level's copy before them; none when entryCount <= 0).
// Each level closed as in pathsFromLevels (unscaled), the automatic trim boundaries of those loops with
// the edge factor, ordered along the first loop. Null when no boundary set was complete (its flag
// clear: a loop whose corners were not found, or fewer than two loops) or memory runs out. The caller
// frees the list.
PolylineNode* edgeCurvesFromLevels(const CurveList* levels, double factor, int entryCount, int invertStep);

}  // namespace kx
