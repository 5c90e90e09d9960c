// SectionSet: the fillet loops cut into four pieces each, gathered by kind: the two sides (kinds 0 and 2)
// and the two turns round the blade edges between them (kinds 1 and 3).
#pragma once

#include <cstdint>
#include <vector>

#include "geom/curve_list.h"

namespace kx {

inline constexpr int kSectionKinds = 4;

// Net points of a side are moved along the piece's tool axis by weight times this.
inline constexpr double kSectionWeightScale = 10.0;

struct SectionSet {
  // One list per kind; entry j of every list comes from the same loop, in the loops' order.
  CurveListPtr pieces[kSectionKinds];
  // Optional per kind: one array per piece, one weight per point. Empty when absent.
  std::vector<std::vector<double>> weights[kSectionKinds];
  // Optional per kind: one array per piece, three doubles per point. Empty when absent.
  std::vector<std::vector<double>> vectors[kSectionKinds];
  // Set when the loops run on into each other: the last turn of a loop leads to the next loop's first side.
  std::int32_t continuation = 0;
  double weightScale = kSectionWeightScale;
  std::int32_t ok = 0;  // every loop could be cut
};

// Releases the per-point arrays and the piece lists; the flags return to their defaults.
void sectionSetFree(SectionSet* set);

// The number of pieces of kind k (0 for a missing list).
int sectionSetPieceCount(const SectionSet* set, int k);
// Piece j of kind k, or null outside the list.
PathPointList* sectionSetPiece(const SectionSet* set, int k, int j);
// True when kind k carries per-point weights (vectors) for each of its pieces.
bool sectionSetHasWeights(const SectionSet* set, int k);
bool sectionSetHasVectors(const SectionSet* set, int k);

}  // namespace kx
