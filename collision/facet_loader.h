// Filling a faceted model from a file: the reader chosen by the name and the model's kind, points
// taken into the calculation frame, facets sorted by top z with their boxes; merging two files,
// profile files as thin facets, and the preparation of a model whose facets changed. The reading is in
// facet_loader.cpp, the pair load in facet_pair_load.cpp, the merge in facet_merge.cpp, and the
// installing, copying, shifting and preparing of facets in facet_install.cpp.
#pragma once

#include <cstdint>
#include <functional>

#include "collision/facet_model.h"

namespace kx {

// Loader results.
inline constexpr std::int32_t kFacetLoadOk = 0;
inline constexpr std::int32_t kFacetLoadNoMemory = -1;
inline constexpr std::int32_t kFacetLoadNoFile = -2;   // empty name, no file, failed STL, polyhedron or profile read
inline constexpr std::int32_t kFacetLoadFormat = -4;   // unknown format, header or record error, bad record count
inline constexpr std::int32_t kFacetLoadNoQuads = -7;  // a binary file without records read as quads

// 1 when the text after the name's last '.' is exactly "stl" ("tqd"), in any letter case.
int isStlFileName(const char* name);
int isTqdFileName(const char* name);

// Reads the file by its name: "tqd" polyhedra, "stl" STL, anything else a binary facet file; into
// triangles for kind 3, quads otherwise. The data pointers are cleared first without freeing (a copy
// drops only its share) and the chain is emptied. kFacetLoadOk or a negative code; after a failure
// the model holds no facet data.
std::int32_t facetModelLoad(FacetModel* model, const char* fileName);
// A profile file as thin facets, one per profile segment (kind 3 or 4); 0 without reading for a "tqd"
// name or another kind.
std::int32_t facetModelLoadProfileFile(FacetModel* model, const char* fileName);
// The facets of both files in one model. A failed first file gives its code. A failed second file
// keeps the first file's facets, sends message 333 naming it and gives the second load's code.
// -1 when the merge runs out of memory (the model then holds nothing).
// `second`, when given, makes the second file first (beside the first file's load where the two are read
// side by side); when it gives false the second file is left out, as by facetModelLoad of the first.
std::int32_t facetModelLoadPair(FacetModel* model, const char* fileName1, const char* fileName2,
                                const std::function<bool()>& second = {});
// While one lives, facetModelLoadPair keeps the facets of the named first file as it read them (a
// triangle model, a binary or STL file only), and the next facetModelLoad of that same file takes them instead of
// reading it again: the tool assembly's obstacles mostly name the part file. Taken once; what is not taken goes with
// end() or the destructor. One at a time, made and ended by the run's set-up thread, around loads that see the same
// frames and mirror setting.
class FacetLoadReuse {
 public:
  explicit FacetLoadReuse(const char* fileName);
  ~FacetLoadReuse() { end(); }
  FacetLoadReuse(const FacetLoadReuse&) = delete;
  FacetLoadReuse& operator=(const FacetLoadReuse&) = delete;
  void end();
};
// The facets, per-facet boxes and box of a loaded model copied into one of the same kind, as loading
// the same file again would give them; the chain is emptied as by facetModelLoad. kFacetLoadOk,
// kFacetLoadNoMemory (the model then holds no facet data) or kFacetLoadNoFile for a missing model or
// another kind.
std::int32_t facetModelCopyFacets(FacetModel* model, const FacetModel* loaded);
// Appends the source's facets to the target's (same kind), then sorts and boxes again. 0, or -1 when
// memory runs out (the target unchanged).
std::int32_t facetModelMerge(FacetModel* target, const FacetModel* source);
// Box, order and per-facet boxes again after the facets changed (the per-facet arrays are made when
// missing), and the grid rebuilt when there is one. 1, or 0 for a model without facets,
// kFacetPrepareNoMemory when memory runs out.
inline constexpr std::int32_t kFacetPrepareNoMemory = -1;
std::int32_t facetModelPrepare(FacetModel* model);

// The binary and STL readers, exposed for the loaders of other files.
std::int32_t binaryFacetFileLoadTriangles(FacetModel* model, const char* fileName);
std::int32_t binaryFacetFileLoadQuads(FacetModel* model, const char* fileName);
std::int32_t stlFileLoadTriangles(FacetModel* model, const char* fileName);
std::int32_t stlFileLoadQuads(FacetModel* model, const char* fileName);

// Normalises a quad whose corners coincide (within 1e-5 per coordinate) so that p3 repeats another
// corner: 1 when it is a triangle, 0 for four distinct corners.
int quadCollapseToTriangle(QuadFacet& quad);
// Every vertex z (kind 3) or corner z (other kinds) plus dz; boxes unchanged.
void facetModelShiftZ(FacetModel* model, double dz);

// Variants no setting selects; for tests. The z shift of a pair's second file (off below 1e-5), and the
// 45-degree boxes of quad models: quads turned counter-clockwise and their turned boxes (u, v per
// facet) kept for the tool-position engine.
void facetLoaderSetPairZShift(double dz);
void facetLoaderSetTurnedBoxes(bool on);
const double* facetTurnedBoxMin();
const double* facetTurnedBoxMax();

}  // namespace kx
