// Collision trees: axis-aligned box trees over triangle lists in single precision, placed
// by a rotation (row-vector Mat4, translation row included) and then a translation, and
// queried pairwise for touching triangles. Boxes are rounded outward to floats, so a box
// always contains its placed triangle.
#pragma once

#include <cstdint>
#include <memory>

#include "geom/containers.h"
#include "geom/mat4.h"

namespace kx {

struct WcollNode {
  WcollNode* right;       // second child, or null (a level's odd node out has only `left`)
  WcollNode* left;        // first child; null for a leaf
  float box[6];           // min x, y, z, max x, y, z
  std::int32_t triangle;  // index in the triangle list (leaves); the smallest index below (inner nodes)
};

// A tree with its own placement, sharing the nodes and triangles of the model it was
// copied from. Value copies place a shared tree anew (one per thread or per check);
// they own nothing and are never freed.
struct WcollModelView {
  FloatTriangleList* tris = nullptr;  // not owned
  WcollNode* nodes = nullptr;         // pairwise: leaves first, in triangle order, then the levels
  WcollNode* root = nullptr;          // inside `nodes`
  std::int32_t nodeCapacity = 0;
  Mat4 rotation{};
  float translation[3] = {0.0f, 0.0f, 0.0f};  // added after the rotation
  std::int32_t boxesCurrent = 0;              // 1 when the boxes were refitted with `rotation`
  std::int32_t topDown = 0;                   // 1 when the nodes were split spatially, else pairwise
  float ownBox[6] = {};                       // the root box in the model's own frame; no refit changes it
};

// The owning model: made by wcollModelCreate, released by wcollModelFree.
struct WcollModel : WcollModelView {
  std::int32_t ownsTris = 0;               // wcollModelFree also frees `tris`; nothing sets it
  std::shared_ptr<WcollNode[]> nodeStore;  // owns `nodes`, with the models that share them
};

// Which build wcollModelCreate uses. Nothing in a run sets it: the bottom-up build (neighbours in
// list order paired level by level) is the one in use; tests switch to the top-down build.
struct WcollBuildSettings {
  std::int32_t topDown = 0;
};
WcollBuildSettings& wcollBuildSettings();

// n plus the sizes of the levels of the pairwise build: 1 -> 2, 2 -> 3, 5 -> 11.
int wcollNodeCapacity(int n);

// A tree over the list (not owned), identity rotation, boxes fitted to it. Null for a null or
// empty list (nothing recorded) and on failure (recorded in the error trace).
WcollModel* wcollModelCreate(FloatTriangleList* tris);
// The same over a top-down build (median splits of the widest centroid spread): the tree of a large
// fixed list in any order, whose pairwise tree would pair triangles far apart. Queries answer as over
// the pairwise tree of the list.
WcollModel* wcollModelCreateTopDown(FloatTriangleList* tris);
void wcollModelFree(WcollModel* model);  // null accepted
// The tree of `from` over `tris`, a list whose triangles equal those of `from`'s list in number and
// order: the nodes of `from` themselves, as a build over it would give them, without the build or a copy
// of them. Neither model may be refitted afterwards (fixed models never are). Null when memory runs out.
WcollModel* wcollModelShare(const WcollModel& from, FloatTriangleList* tris);
struct WcollModelDeleter {
  void operator()(WcollModel* model) const { wcollModelFree(model); }
};
using WcollModelPtr = std::unique_ptr<WcollModel, WcollModelDeleter>;

// Stores the rotation; the boxes become stale until the next refit.
void wcollModelSetRotation(WcollModelView* model, const Mat4* rotation);
void wcollModelSetTranslation(WcollModelView* model, float x, float y, float z);
// Recomputes every box with the current rotation (without the translation).
void wcollModelRefit(WcollModelView* model);

// 0 when no leaf box of the placed fixed model meets the movable model's own box bounded through its
// rotation and moved by its translation: then no triangle pair of the two can touch, whatever a refit of
// the movable model would give. 1 otherwise, and for a missing model or tree. Reads no stale box of the
// movable model, so a placement may ask it before any refit.
int wcollMayMeet(const WcollModelView* fixed, const WcollModelView* movable);

// Touching triangle pairs of two placed models: each contact appends (triangle of a,
// triangle of b) to `pairs` (not cleared first; may be null). allPairs 0 stops at the
// first contact. 1 when a contact was found (also when an append failed), else 0.
// Whatever the builds, the pairs and their order are those of the descent over the pairwise
// trees of the two lists (the first contact is that descent's first).
int wcollCollide(const WcollModelView* a, const WcollModelView* b, int allPairs, PairList* pairs);

}  // namespace kx
