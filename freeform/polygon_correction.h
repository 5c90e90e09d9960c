// Corrections of the free-form fitter's control polygon before its spline is built: vertices on the end
// legs, so that a cubic follows the prescribed start and end directions closely, and vertices beside the
// sections between break pairs where the polygon bends sharply; and the maps from breaks to vertices and
// to corridor samples. The polygon is an array of count vertices (x, y, 0), x ascending, with its clamped
// cubic knots (count + 4, rebuilt by leg lengths whenever vertices are added); both stay the caller's and
// are replaced by longer arrays when vertices are added. Reentrant.
#pragma once

#include <cstdint>
#include <memory>

#include "orient/corridor.h"

namespace kx {

// Shortens the first leg (with hasStart) and the last leg (with hasEnd) of the polygon. At the start, when
// the polygon has five or more vertices and c1, c2 lie exactly on the samples i0, i0 + 1 of the corridor,
// the start leg c0-c1 is intersected with the leg c2-c3; an intersection X strictly between c0.x + 1e-5
// and c2.x - 1e-5 replaces c2 (and the first break equal to c2.x) and either becomes a sample (when it lies
// after c1) or takes sample i0's place (with every break equal to c1.x; only when X lies after sample
// i0 - 1, so that the samples stay ascending); c1 becomes the midpoint of c0 and X. Otherwise a new c1, the midpoint of
// c0 and the old c1, is put into the polygon. The end mirrors this with the samples i1 and i1 - 1 and the bounds w2.x +
// 1e-5 and w0.x - 1e-6. Every new midpoint also becomes a corridor sample (flag 1) and `changed` is set to 1. The
// indices are read as given: the start's samples do not move i1. Svec, Evec, firstIndex and lastIndex are not read. 1;
// 0 for a null corridor or polygon, fewer than 2 vertices, an index outside the corridor, or no memory (what was
// corrected before stays).
std::int16_t freeFormCorrectEnds(FreeLineCorridor* corridor, const double* Svec, std::int32_t hasStart,
                                 const double* Evec, std::int32_t hasEnd, std::int32_t firstIndex,
                                 std::int32_t lastIndex, const std::int32_t (&freeRange)[2],
                                 std::unique_ptr<double[]>& polygon, std::int32_t& count,
                                 std::unique_ptr<double[]>& knots, std::int32_t& knotCount, double* breaks,
                                 std::int32_t& breakCount, std::int32_t& changed);

// Sorts the breaks ascending and maps each to the vertex and to the sample (of the n ascending
// parameters P) at its parameter: a scan over each array in order, the first entry not below the break
// less 1e-6 (the last entry when none is), a repeated break mapping to the entry of the one before. Then,
// per break pair (section a .. c), with u the section's direction and p, q the legs before a and after c:
// when the bend at c (|u x q|) is at least the bend at a (|u x p|) and above bendLimit (a sine), a vertex
// goes before a on the leg a-1 -> a, at the first sample at or below that leg's middle going down from the
// sample of a; when the bend at a is the larger one and above bendLimit, a vertex goes after c on the leg
// c -> c+1, at the first sample at or above its middle going up from the sample of c. A vertex is put
// only where that sample lies strictly inside the leg. Vertex indices of later pairs move with each
// vertex put before them. vertexIndex and sampleIndex get breakCount entries, both null for none.
// 1; 0 for bad arguments (null arrays, n < 1, count < 1) or no memory (lists null, polygon unchanged).
std::int16_t freeFormRefineBends(const double* P, std::int32_t n, double* breaks, std::int32_t breakCount,
                                 double bendLimit, std::unique_ptr<double[]>& polygon, std::int32_t& count,
                                 std::unique_ptr<double[]>& knots, std::int32_t& knotCount,
                                 std::unique_ptr<std::int32_t[]>& vertexIndex,
                                 std::unique_ptr<std::int32_t[]>& sampleIndex);

}  // namespace kx
