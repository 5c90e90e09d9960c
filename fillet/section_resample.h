// Point counts of the pieces of a SectionSet: how many points keep a piece's chord error within a
// tolerance, and the pieces refilled with that many points at even parameter steps.
#pragma once

namespace kx {

struct PathPointList;
struct SectionSet;

// The points the piece needs for chord error c at its tightest bend (pathSectionSmallestRadius over the
// whole piece, chordSampleCount): 1 for a piece whose bends are all straight, 0 when no point has
// neighbours at +-h or for a tolerance that is not positive; -1 when memory runs out.
int pieceSampleCount(const PathPointList* piece, double c);
// The piece refilled with n points at even steps from its first to its last parameter, both kept, each
// with the point and axis there (as pathListAxisAtParam gives them), attribute 0 and flag 1. 1; 0 for
// n < 2 (the piece left as it is: a count from a piece without bends); -1 for a piece without axes or
// when memory runs out (the piece unchanged).
int pieceResample(PathPointList* piece, int n);

// counts[k] = the largest pieceSampleCount over the pieces of kind k, the turn counts (kinds 1 and 3)
// doubled. 1; -1 when memory runs out.
int sectionSetSampleCounts(const SectionSet* set, int counts[4], double chordTol);
// Every piece of kind k resampled to counts[k] points. 1; -1 when a piece fails (those before it stay
// resampled).
int sectionSetResample(SectionSet* set, const int counts[4]);
// The side pieces (kinds 0 and 2) resampled to n points, the turns to 2.
int sectionSetResampleSides(SectionSet* set, int n);

}  // namespace kx
