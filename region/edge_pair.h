// Classification of two edges of a prepared graph by their contacts: which end vertices lie on
// the other edge and, when the edges meet elsewhere, where. Sides come from existing vertices
// (the ends and the side caches), a meeting point from the input edges clipped to the pieces'
// common box, so repeated splits never drift from the input geometry. Nothing is written to
// the records and nothing is allocated.
#pragma once

#include "region/region_graph.h"
#include "region/segment_class.h"

namespace kx {

// Contact code bits: 1 e1's `from` lies on e2 (or is one of its ends), 2 e1's `to`, 4 e2's
// `from` on e1, 8 e2's `to`; 16 the edges meet at another point (in out). 15 two single-point
// edges at one place; kContactNone; kContactFailed.
inline constexpr int kContactFrom1 = 1;
inline constexpr int kContactTo1 = 2;
inline constexpr int kContactFrom2 = 4;
inline constexpr int kContactTo2 = 8;
inline constexpr int kContactEnds = 15;
inline constexpr int kContactMeet = 16;
inline constexpr int kContactNone = 0;
inline constexpr int kContactFailed = -1;

// pointSnapToBox.
inline constexpr int kSnapMoved = -1;
inline constexpr int kSnapOnBound = 0;
inline constexpr int kSnapInside = 1;

// out receives the meeting point whenever the code has bit 16.
int edgePairClassify(ContourEdge* e1, ContourEdge* e2, double* out);

// Exchanges the roles of the two edges in a positive code; others pass unchanged.
int contactBitsSwapEdges(int code);
// Left/right bits (1 left end of the first edge, 2 its right end, 4 and 8 the second's) to
// from/to bits; mask bit 1: the first edge is reversed, bit 2: the second.
int contactBitsLeftRightToFromTo(int code, int mask);

// Helpers of the meeting-point analysis on the boundary of a box.
// kOrderBefore p comes first counter-clockwise along the boundary from (xmin, ymin), kOrderAfter q
// does, kOrderSame.
int boxPerimeterCompare(const double* p, const double* q, const CoordRefBox& box);
// 1 when the chords' ends alternate along the boundary (the chords cross inside), else 0.
int chordsAlternate(const double* a0, const double* a1, const double* b0, const double* b1, const CoordRefBox& box);
// Moves coordinates outside the box onto its bounds: kSnapMoved, kSnapOnBound, kSnapInside (strictly).
int pointSnapToBox(double* p, const CoordRefBox& box);
// Contacts of the sub-chords a0a1 and b0b1 on the box boundary, given their bound-line codes:
// marks 1, 2 for a0, a1 and 4, 8 for b0, b1.
int boxChordContact(const double* a0, const double* a1, const std::uint32_t* codesA, const double* b0, const double* b1,
                    const std::uint32_t* codesB);

}  // namespace kx
