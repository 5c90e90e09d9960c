/*
 * Release and access helpers for SectionSet. Counts and pieces are read by kind, and a bad kind, a
 * bad index or a missing list yields 0 or null instead of a failure. The optional per-point arrays
 * are checked to match their pieces point for point.
 */
#include "fillet/section_set.h"

namespace kx {

void sectionSetFree(SectionSet* set) {
  if (!set) return;
  for (int k = 0; k < kSectionKinds; ++k) {
    set->pieces[k].reset();
    set->weights[k].clear();
    set->weights[k].shrink_to_fit();
    set->vectors[k].clear();
    set->vectors[k].shrink_to_fit();
  }
  set->continuation = 0;
  set->weightScale = kSectionWeightScale;
  set->ok = 0;
}

int sectionSetPieceCount(const SectionSet* set, int k) {
  if (!set || k < 0 || k >= kSectionKinds || !set->pieces[k]) return 0;
  return set->pieces[k]->count;
}

PathPointList* sectionSetPiece(const SectionSet* set, int k, int j) {
  // sectionSetPieceCount already gives 0 for a null set, a bad kind or a missing list, so this
  // single range check covers all of them.
  if (j < 0 || j >= sectionSetPieceCount(set, k)) return nullptr;
  return set->pieces[k]->curves[j].get();
}

namespace {
// One array per piece, each holding per values for every point of its piece.
bool perPointArrays(const SectionSet* set, int k, const std::vector<std::vector<double>>& arrays, std::size_t per) {
  const int n = sectionSetPieceCount(set, k);
  // An empty kind never counts as carrying arrays, and the outer array needs exactly one entry per
  // piece.
  if (n < 1 || arrays.size() != static_cast<std::size_t>(n)) return false;
  for (int j = 0; j < n; ++j) {
    const PathPointList* piece = sectionSetPiece(set, k, j);
    // Example: with per 3, a piece of 10 points needs an array of exactly 30 doubles.
    if (!piece || arrays[static_cast<std::size_t>(j)].size() != per * static_cast<std::size_t>(piece->count))
      return false;
  }
  return true;
}
}  // namespace

bool sectionSetHasWeights(const SectionSet* set, int k) {
  return set && k >= 0 && k < kSectionKinds && perPointArrays(set, k, set->weights[k], 1);
}

bool sectionSetHasVectors(const SectionSet* set, int k) {
  return set && k >= 0 && k < kSectionKinds && perPointArrays(set, k, set->vectors[k], 3);
}

}  // namespace kx
