// Tool axes from boundary surfaces: the closed fillet loops cut at four boundary curves into two sides
// and two turns, one interpolating surface laid through the sides of a few loops, every loop's side axes
// set from the surface normals and its turn axes blended between them, and the pieces joined again.
#pragma once

#include <vector>

namespace kx {

struct CurveList;
struct PathPointList;
struct PolylineNode;

// The indices of the section loops among n loops: s = 5 with complete set (else 3), at most n - entries,
// one less with invertStep set and entry loops; step = (n - 1) / (s - 1); the indices 0, step, 2 step, ...
// while below n - entries + step - 1, each capped at n - entries - 1; then the last loop when there are
// entry loops and invertStep is 0. Empty for n < 3 or s < 2.
std::vector<int> boundarySectionIndices(int n, int complete, int entries, int invertStep);

// Appends the piece's points to the path with their axes and attributes, parameter 0 and the flag set
// only at the piece's last point; a point within 1e-5 of the path's last point is skipped. 1; -1 when
// the path cannot grow (the points appended so far stay).
int piecesJoin(PathPointList* path, const PathPointList* piece);

// Replaces the closed paths by the same loops with boundary-surface tool axes. boundaryCurves: the four
// curves that cross every loop; edgeCurves is not read; side: the profile's side of the blade (its sign
// turns the blend round the turns); resample not 0: every piece resampled for the chord tolerance
// chordTol. Reads *COMPLETE, *ENTRY_PATH_CT, *INVERT_STEP, *IPOL_LENCT and *CLIMB, and writes the
// surfaces to "surf_nrb_1.tqd" and "surf_nrb_2.tqd" in the current directory. A loop that cannot be cut
// stays as it was at its place. The joined loops carry parameter 0 until the caller recomputes them.
// 1; -1 with the paths unchanged for fewer than 3 paths or 2 sections, *IPOL_LENCT below 2, not four
// boundary curves, an empty first section, a section that cannot be cut, surfaces that cannot be built,
// side axes that cannot be set, or no memory.
int boundarySurfaceAxes(CurveList* paths, const PolylineNode* boundaryCurves, const PolylineNode* edgeCurves, int side,
                        int resample, double chordTol);

}  // namespace kx
