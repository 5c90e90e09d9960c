#include "collision/facet_loader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "collision/facet_file.h"
#include "collision/facet_grid.h"
#include "collision/facet_list.h"
#include "collision/facet_order.h"
#include "collision/le_bytes.h"
#include "collision/stl_reader.h"
#include "geom/alloc_hook.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/mirror_transform.h"
#include "geom/profile_file.h"
#include "geom/task_split.h"
#include "geom/tolerances.h"
#include "geom/work_frames.h"
#include "platform/c_locale.h"

namespace kx {

namespace {

// Vertex heights closer than this are made equal, so that nearly level triangles become level.
constexpr double kZSnapTol = 0.0001;
// Corners closer than this in every coordinate are one corner.
constexpr double kSameCornerTol = kGeomTol;
// A pair's second file is shifted only by an offset of at least this size.
constexpr double kMinZShift = kGeomTol;

// Variants of the loaders that no setting selects. Written only by tests, on one thread, before the
// loaders run; the turned boxes are written by the quad loaders (computation's thread, before the
// parallel loops) and only read afterwards.
struct LoaderVariants {
  double pairZShift = 0.0;
  bool turnedBoxes = false;
  std::unique_ptr<double[]> turnedMin;  // u, v per facet of the last quad model loaded with the switch
  std::unique_ptr<double[]> turnedMax;
};

LoaderVariants& variants() {
  static LoaderVariants v;
  return v;
}

using Doubles = std::unique_ptr<double[]>;

Doubles boxArray(std::int64_t facets) {
  if (facets < 0 || facets > std::numeric_limits<std::int32_t>::max()) return nullptr;
  return tryAllocArray<double>(3 * static_cast<std::size_t>(facets));
}

// Facets being loaded; installed in the model only when the whole load succeeded.
struct LoadedFacets {
  TriangleMeshPtr mesh;
  std::unique_ptr<QuadFacet[]> quads;
  std::int32_t quadCount = 0;
  Doubles facetMin, facetMax;
  double boxMin[3] = {0.0, 0.0, 0.0};
  double boxMax[3] = {0.0, 0.0, 0.0};
};

void setBox(double* min, double* max, const double* srcMin, const double* srcMax) {
  std::copy(srcMin, srcMin + 3, min);
  std::copy(srcMax, srcMax + 3, max);
}

// Lowers min to lo and raises max to hi where they pass them, as appending the points does; a NaN
// never enters.
void widenBox(const double* lo, const double* hi, double* min, double* max) {
  for (int a = 0; a < 3; ++a) {
    if (lo[a] < min[a]) min[a] = lo[a];
    if (hi[a] > max[a]) max[a] = hi[a];
  }
}

void startOrWiden(bool first, const double* p, double* min, double* max) {
  if (first)
    setBox(min, max, p, p);
  else
    boxWidenByPoint(p, min, max);
}

// Turns the quads counter-clockwise and keeps their 45-degree boxes; -1 when memory runs out.
std::int32_t keepTurnedBoxes(QuadFacet* quads, std::int32_t n) {
  LoaderVariants& v = variants();
  Doubles min = tryAllocArray<double>(2 * static_cast<std::size_t>(n));
  Doubles max = tryAllocArray<double>(2 * static_cast<std::size_t>(n));
  if (!min || !max) return kFacetLoadNoMemory;
  for (std::int32_t i = 0; i < n; ++i) {
    quadOrientCounterClockwise(quads[i]);
    quadTurnedBox(quads[i], min.get() + 2 * i, max.get() + 2 * i);
  }
  v.turnedMin = std::move(min);
  v.turnedMax = std::move(max);
  return kFacetLoadOk;
}

// Sorts the quads and computes their boxes (and turned boxes under the switch).
std::int32_t finishQuads(LoadedFacets& f) {
  if (quadFacetsSortByTopZ(f.quads.get(), f.quadCount) != kSortOk) return kFacetLoadNoMemory;
  quadFacetBoxes(f.quads.get(), f.quadCount, f.facetMin.get(), f.facetMax.get());
  return variants().turnedBoxes ? keepTurnedBoxes(f.quads.get(), f.quadCount) : kFacetLoadOk;
}

std::int32_t finishTriangles(LoadedFacets& f) {
  if (triangleMeshSortByTopZ(f.mesh.get()) != kSortOk) return kFacetLoadNoMemory;
  triangleBoxes(f.mesh->items.get(), f.mesh->count, f.facetMin.get(), f.facetMax.get());
  setBox(f.boxMin, f.boxMax, f.mesh->boxMin, f.mesh->boxMax);
  return kFacetLoadOk;
}

void installTriangles(FacetModel* model, LoadedFacets& f) {
  model->mesh = f.mesh.release();
  model->facetMin = f.facetMin.release();
  model->facetMax = f.facetMax.release();
  setBox(model->boxMin, model->boxMax, f.boxMin, f.boxMax);
  model->grid = nullptr;
}

void installQuads(FacetModel* model, LoadedFacets& f) {
  model->quads = f.quads.release();
  model->quadCount = f.quadCount;
  model->facetMin = f.facetMin.release();
  model->facetMax = f.facetMax.release();
  setBox(model->boxMin, model->boxMax, f.boxMin, f.boxMax);
  model->grid = nullptr;
}

// The first file of a pair load as it was read, waiting for the next load of the same file (see
// FacetLoadReuse). Armed and ended by the run's set-up thread; taken under the lock, since loads run
// side by side.
struct KeptFacets {
  std::mutex lock;
  bool armed = false;
  std::string fileName;
  LoadedFacets facets;  // no mesh: nothing kept
};

KeptFacets& kept() {
  static KeptFacets k;
  return k;
}

bool keepsFile(const char* fileName) {
  KeptFacets& k = kept();
  const std::lock_guard<std::mutex> hold(k.lock);
  return k.armed && fileName && k.fileName == fileName;
}

// Installs the kept facets when they are those of fileName; they are taken once.
bool takeKept(FacetModel* model, const char* fileName) {
  KeptFacets& k = kept();
  const std::lock_guard<std::mutex> hold(k.lock);
  if (!k.facets.mesh || !fileName || k.fileName != fileName) return false;
  installTriangles(model, k.facets);
  k.facets = LoadedFacets{};
  return true;
}

std::int32_t mergeFacets(FacetModel* target, const FacetModel* source, LoadedFacets* replaced);

// The three vertices of a triangle into the calculation frame, z snapped, highest vertex first.
void placeFileTriangle(double* t, bool snap) {
  for (int v = 0; v < 3; ++v) worldToCalc(t + 3 * v);
  if (snap) triangleSnapZ(t, kZSnapTol);
  triangleHighestFirst(t);
}

bool sameCorner(const double* a, const double* b) {
  for (int k = 0; k < 3; ++k)
    if (!(std::fabs(a[k] - b[k]) < kSameCornerTol)) return false;
  return true;
}

// ---- binary facet files

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Records a piece reads at a time.
constexpr std::int64_t kBlockRecords = 128;

// A binary facet file read with FILEs of its own, not through the layer's one open file per format:
// pieces of one file, and two files, are read side by side.
class BinaryFacetFile {
 public:
  // Reads the header: the record count, or a negative load code (emptyCode for a header count of 0).
  std::int32_t open(const char* fileName, std::int32_t emptyCode) {
    if (!fileName || !*fileName) return kFacetLoadNoFile;
    const File file(std::fopen(fileName, "rb"));
    if (!file) return kFacetLoadNoFile;
    unsigned char b[kFacetFile2HeaderBytes];
    if (std::fread(b, 1, 4, file.get()) != 4) return kFacetLoadNoFile;
    const auto version = static_cast<double>(readF32LE(b + kFacetHeaderFormat));
    if (!(version >= 1.0 && version < 3.0)) return kFacetLoadFormat;
    headerBytes_ = static_cast<int>(version) == 1 ? kFacetFile1HeaderBytes : kFacetFile2HeaderBytes;
    const auto rest = static_cast<std::size_t>(headerBytes_ - 4);
    if (std::fread(b + 4, 1, rest, file.get()) != rest) return kFacetLoadFormat;
    const std::int32_t count = readI32LE(b + kFacetHeaderCount);
    if (count == 0) return emptyCode;
    // A count the file cannot hold sizes nothing.
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return kFacetLoadFormat;
    const long size = std::ftell(file.get());
    if (size < 0) return kFacetLoadFormat;
    const std::int64_t held = (std::int64_t{size} - headerBytes_) / static_cast<std::int64_t>(kQuadFacetRecordBytes);
    if (count < 0 || count > held) return kFacetLoadFormat;
    name_ = fileName;
    return count;
  }
  // Records first .. end - 1 decoded, mirrored when the mirror is on, each handed to visit(i, record),
  // read in blocks with a FILE of their own. False when the file does not open or holds fewer records,
  // or a record is not finite (nothing handed on from there).
  template <class Visit>
  bool visitRecords(std::int64_t first, std::int64_t end, bool mirror, Visit visit) const {
    const File file(std::fopen(name_.c_str(), "rb"));
    if (!file || std::fseek(file.get(), static_cast<long>(headerBytes_ + first * std::int64_t{kQuadFacetRecordBytes}),
                            SEEK_SET) != 0)
      return false;
    unsigned char block[kBlockRecords * kQuadFacetRecordBytes];
    for (std::int64_t i = first; i < end;) {
      const auto m = static_cast<std::size_t>(std::min(kBlockRecords, end - i));
      if (std::fread(block, kQuadFacetRecordBytes, m, file.get()) != m) return false;
      for (std::size_t k = 0; k < m; ++k, ++i) {
        QuadFacet q;
        quadFacetDecode(block + k * kQuadFacetRecordBytes, &q);
        if (!quadFacetIsFinite(q)) return false;
        if (mirror) mirrorFacet(q);
        visit(i, q);
      }
    }
    return true;
  }

 private:
  std::string name_;
  std::int64_t headerBytes_ = 0;
};

// ---- profile files

// Segments of all profiles, each as (previous point, current point) with z 0 for flat profiles.
template <class Visit>
void forEachProfileSegment(const Profile* list, Visit visit) {
  for (const Profile* p = list; p; p = p->next)
    for (std::int32_t i = 1; i < p->count; ++i) {
      const auto at = [p](std::int32_t k) {
        const Point2& xy = p->points[k];
        return std::array<double, 3>{xy[0], xy[1], p->z ? p->z[static_cast<std::size_t>(k)] : 0.0};
      };
      visit(at(i - 1), at(i));
    }
}

std::int64_t profileSegmentCount(const Profile* list) {
  std::int64_t n = 0;
  for (const Profile* p = list; p; p = p->next) n += std::max(p->count - 1, 0);
  return n;
}

std::int32_t profileFileLoadQuads(FacetModel* model, const Profile* list) {
  const std::int64_t n = profileSegmentCount(list);
  if (n == 0 || n > std::numeric_limits<std::int32_t>::max()) return kFacetLoadNoMemory;
  LoadedFacets f;
  f.quads = tryAllocArray<QuadFacet>(static_cast<std::size_t>(n));
  f.facetMin = boxArray(n);
  f.facetMax = boxArray(n);
  if (!f.quads || !f.facetMin || !f.facetMax) return kFacetLoadNoMemory;
  forEachProfileSegment(list, [&](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    QuadFacet& q = f.quads[static_cast<std::size_t>(f.quadCount)];
    q.attribute = 0;
    quadFacetSetCorner(q, 0, a.data());
    for (int k = 1; k < kQuadFacetCorners; ++k) quadFacetSetCorner(q, k, b.data());
    startOrWiden(f.quadCount == 0, a.data(), f.boxMin, f.boxMax);
    boxWidenByPoint(b.data(), f.boxMin, f.boxMax);
    ++f.quadCount;
  });
  const std::int32_t r = finishQuads(f);
  if (r == kFacetLoadOk) installQuads(model, f);
  return r;
}

std::int32_t profileFileLoadTriangles(FacetModel* model, const Profile* list) {
  const std::int64_t n = profileSegmentCount(list);
  if (n > std::numeric_limits<std::int32_t>::max()) return kFacetLoadNoMemory;
  LoadedFacets f;
  f.mesh.reset(triangleMeshCreate(static_cast<std::int32_t>(std::max<std::int64_t>(n, 1))));
  f.facetMin = boxArray(std::max<std::int64_t>(n, 1));
  f.facetMax = boxArray(std::max<std::int64_t>(n, 1));
  if (!f.mesh || !f.facetMin || !f.facetMax) return kFacetLoadNoMemory;
  bool appended = true;
  forEachProfileSegment(list, [&](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    const double t[9] = {a[0], a[1], a[2], b[0], b[1], b[2], b[0], b[1], b[2]};
    appended = appended && triangleMeshAppend(f.mesh.get(), t) >= 0;
  });
  if (n == 0 && list && list->count > 0) {
    // A single point stands as a triangle of no size.
    const double z = list->z ? list->z[0] : 0.0;
    const double t[9] = {list->points[0][0], list->points[0][1], z, list->points[0][0], list->points[0][1], z,
                         list->points[0][0], list->points[0][1], z};
    appended = appended && triangleMeshAppend(f.mesh.get(), t) >= 0;
  }
  if (!appended) return kFacetLoadNoMemory;
  const std::int32_t r = finishTriangles(f);
  if (r == kFacetLoadOk) installTriangles(model, f);
  return r;
}

// ---- polyhedron files

std::int32_t polyFileLoadTriangles(FacetModel* model, const char* fileName) {
  TriFacetList* list = triFacetListLoad(fileName, "POLY", 0);
  if (!list) return kFacetLoadNoFile;
  LoadedFacets f;
  f.mesh = std::move(list->mesh);
  f.facetMin = std::move(list->facetMin);
  f.facetMax = std::move(list->facetMax);
  setBox(f.boxMin, f.boxMax, f.mesh->boxMin, f.mesh->boxMax);
  triFacetListFree(list);
  installTriangles(model, f);
  return kFacetLoadOk;
}

std::int32_t polyFileLoadQuads(FacetModel* model, const char* fileName) {
  LoaderVariants& v = variants();
  QuadFacetList* list = quadFacetListLoad(fileName, "POLY", 0, v.turnedBoxes);
  if (!list) return kFacetLoadNoFile;
  LoadedFacets f;
  f.quadCount = list->set->count;
  f.quads = std::move(list->set->quads);
  f.facetMin = std::move(list->facetMin);
  f.facetMax = std::move(list->facetMax);
  setBox(f.boxMin, f.boxMax, list->set->boxMin, list->set->boxMax);
  if (v.turnedBoxes) {
    v.turnedMin = std::move(list->turnedMin);
    v.turnedMax = std::move(list->turnedMax);
  }
  quadFacetListFree(list);
  installQuads(model, f);
  return kFacetLoadOk;
}

std::int32_t facetCount(const FacetModel& m) {
  if (m.kind == kFacetModelTriangles) return m.mesh ? m.mesh->count : 0;
  return m.quads ? m.quadCount : 0;
}

// Below this many triangles one thread merges (places) them: a team would cost more than it saves.
constexpr std::int64_t kParallelMergeMin = 4096;
constexpr std::int64_t kParallelPlaceMin = 4096;
// Records of a binary facet file below which one piece decodes them all.
constexpr std::int64_t kParallelDecodeMin = 4096;

// Whether the triangles come in the order of the sort by top z: falling keys, a NaN key last. Checked
// in pieces side by side.
bool sortedByTopZ(const FacetModel& m) {
  const std::int32_t n = facetCount(m);
  std::atomic<bool> sorted{true};
  forEachTaskRange(n, kParallelMergeMin, [&](std::int64_t first, std::int64_t end) {
    for (std::int64_t i = std::max<std::int64_t>(first, 1); i < end; ++i)
      if (sortKeyTopZ(m.mesh->items[static_cast<std::size_t>(i - 1)].data()) <
          sortKeyTopZ(m.mesh->items[static_cast<std::size_t>(i)].data())) {
        sorted = false;
        return;
      }
  });
  return sorted;
}

// The triangles of a, then b, appended to f's mesh and sorted by top z, with their boxes.
std::int32_t appendAndSortTriangles(const FacetModel& a, const FacetModel& b, LoadedFacets& f) {
  for (const FacetModel* m : {&a, &b})
    for (std::int32_t i = 0; i < facetCount(*m); ++i)
      if (triangleMeshAppend(f.mesh.get(), m->mesh->items[static_cast<std::size_t>(i)].data()) < 0)
        return kFacetLoadNoMemory;
  return finishTriangles(f);
}

// Whether a's triangle goes before b's in the merge: the higher key first, a's on a tie.
bool takeFirst(const double* ta, const double* tb) { return !(sortKeyTopZ(tb) > sortKeyTopZ(ta)); }

// How many of a's triangles come among the first k of the merge: the merge path's split, by bisection.
std::int32_t mergeSplit(const TriangleMesh& a, std::int32_t na, const TriangleMesh& b, std::int32_t nb,
                        std::int64_t k) {
  auto lo = static_cast<std::int32_t>(std::max<std::int64_t>(0, k - nb));
  auto hi = static_cast<std::int32_t>(std::min<std::int64_t>(k, na));
  while (lo < hi) {
    const std::int32_t i = lo + (hi - lo) / 2;
    const auto j = static_cast<std::int32_t>(k - i);
    // a[i] still goes before b[j - 1]: more of a belong to the first k.
    if (takeFirst(a.items[static_cast<std::size_t>(i)].data(), b.items[static_cast<std::size_t>(j - 1)].data()))
      lo = i + 1;
    else
      hi = i;
  }
  return lo;
}

// The same for two lists that are each sorted already: merged in one pass, a's triangle first among
// equal keys, which is the order the stable sort of a then b gives. Pieces of the output are merged
// side by side from their splits, each with its facets' boxes and its part of the box.
std::int32_t mergeSortedTriangles(const FacetModel& a, const FacetModel& b, LoadedFacets& f) {
  const std::int32_t na = facetCount(a), nb = facetCount(b);
  const std::int64_t n = std::int64_t{na} + nb;
  const int pieces = taskPieces(n, kParallelMergeMin);
  Doubles pieceBoxes = tryAllocArray<double>(6 * static_cast<std::size_t>(pieces));
  if (!pieceBoxes) return kFacetLoadNoMemory;
  TriangleMesh& out = *f.mesh;
  const TriangleMesh* am = na > 0 ? a.mesh : nullptr;
  const TriangleMesh* bm = nb > 0 ? b.mesh : nullptr;
  forEachTask(pieces, [&](int p) {
    const std::int64_t first = n * p / pieces, end = n * (p + 1) / pieces;
    std::int32_t i = am && bm ? mergeSplit(*am, na, *bm, nb, first) : (am ? static_cast<std::int32_t>(first) : 0);
    auto j = static_cast<std::int32_t>(first - i);
    double* lo = pieceBoxes.get() + 6 * p;
    double* hi = lo + 3;
    setBox(lo, hi, out.boxMin, out.boxMax);  // the empty mesh's box
    for (std::int64_t k = first; k < end; ++k) {
      const double* ta = i < na ? am->items[static_cast<std::size_t>(i)].data() : nullptr;
      const double* tb = j < nb ? bm->items[static_cast<std::size_t>(j)].data() : nullptr;
      const bool fromA = ta && (!tb || takeFirst(ta, tb));
      const double* t = fromA ? ta : tb;
      std::copy(t, t + 9, out.items[static_cast<std::size_t>(k)].data());
      for (int v = 0; v < 3; ++v) widenBox(t + 3 * v, t + 3 * v, lo, hi);
      (fromA ? i : j)++;
    }
    triangleBoxes(out.items.get() + first, static_cast<std::int32_t>(end - first), f.facetMin.get() + 3 * first,
                  f.facetMax.get() + 3 * first);
  });
  out.count = static_cast<std::int32_t>(n);
  for (int p = 0; p < pieces; ++p)
    widenBox(pieceBoxes.get() + 6 * p, pieceBoxes.get() + 6 * p + 3, out.boxMin, out.boxMax);
  setBox(f.boxMin, f.boxMax, out.boxMin, out.boxMax);
  return kFacetLoadOk;
}

}  // namespace

int isStlFileName(const char* name) {
  if (!name) return 0;
  const char* dot = std::strrchr(name, '.');
  return dot && equalIgnoringCaseC(dot + 1, "stl") ? 1 : 0;
}

int isTqdFileName(const char* name) {
  if (!name) return 0;
  const char* dot = std::strrchr(name, '.');
  return dot && equalIgnoringCaseC(dot + 1, "tqd") ? 1 : 0;
}

int quadCollapseToTriangle(QuadFacet& quad) {
  double p[4][3];
  for (int k = 0; k < 4; ++k) quadFacetCorner(quad, k, p[k]);
  if (sameCorner(p[3], p[2]) || sameCorner(p[3], p[1]) || sameCorner(p[3], p[0])) return 1;
  if (sameCorner(p[2], p[1]) || sameCorner(p[2], p[0])) {
    quadFacetSetCorner(quad, 2, p[3]);
    quadFacetSetCorner(quad, 3, p[2]);
    return 1;
  }
  if (sameCorner(p[1], p[0])) {
    quadFacetSetCorner(quad, 0, p[3]);
    quadFacetSetCorner(quad, 3, p[0]);
    return 1;
  }
  return 0;
}

std::int32_t binaryFacetFileLoadTriangles(FacetModel* model, const char* fileName) {
  model->grid = nullptr;
  BinaryFacetFile file;
  const std::int32_t n = file.open(fileName, kFacetLoadFormat);
  if (n < 0) return n;
  // Each record is up to two triangles.
  if (n > std::numeric_limits<std::int32_t>::max() / 2) return kFacetLoadNoMemory;
  LoadedFacets f;
  // Room for two triangles a record; what stays unused is never touched, so it costs no memory.
  f.mesh.reset(triangleMeshCreate(2 * n));
  if (!f.mesh) return kFacetLoadNoMemory;
  // A team of one thread reads the file once, as one piece.
  int pieces = taskPieces(n, kParallelDecodeMin);
  if (pieces <= kTaskPiecesPerThread) pieces = 1;
  auto pieceTriangles = tryAllocArray<std::int64_t>(static_cast<std::size_t>(pieces) + 1);
  Doubles pieceBoxes = tryAllocArray<double>(6 * static_cast<std::size_t>(pieces));
  if (!pieceTriangles || !pieceBoxes) return kFacetLoadNoMemory;
  const bool mirror = mirrorFlag(1) != 0;
  // Pieces are read twice side by side (holding the records beside the mesh would raise the peak
  // memory): once to count each piece's triangles, once to write them where the counts place them. Any
  // record not finite, or a file that no longer reads, fails the load.
  pieceTriangles[0] = 0;
  pieceTriangles[1] = 2 * std::int64_t{n};  // one piece: as many as there are
  if (pieces > 1) {
    forEachTask(pieces, [&](int p) {
      const std::int64_t first = std::int64_t{n} * p / pieces, end = std::int64_t{n} * (p + 1) / pieces;
      std::int64_t triangles = 0;
      const bool read = file.visitRecords(
          first, end, mirror, [&](std::int64_t, QuadFacet& q) { triangles += quadCollapseToTriangle(q) == 1 ? 1 : 2; });
      pieceTriangles[static_cast<std::size_t>(p) + 1] = read ? triangles : -1;
    });
    for (int p = 1; p <= pieces; ++p) {
      if (pieceTriangles[static_cast<std::size_t>(p)] < 0) return kFacetLoadFormat;
      pieceTriangles[static_cast<std::size_t>(p)] += pieceTriangles[static_cast<std::size_t>(p) - 1];
    }
  }
  // The triangles in record order, placed, each piece with its part of the box; the box after them,
  // in piece order, as appending them one by one would have widened it.
  TriangleMesh& mesh = *f.mesh;
  std::atomic<bool> changed{false};
  forEachTask(pieces, [&](int p) {
    const std::int64_t first = std::int64_t{n} * p / pieces, end = std::int64_t{n} * (p + 1) / pieces;
    std::int64_t out = pieceTriangles[static_cast<std::size_t>(p)];
    const std::int64_t outEnd = pieceTriangles[static_cast<std::size_t>(p) + 1];
    double* lo = pieceBoxes.get() + 6 * p;
    double* hi = lo + 3;
    setBox(lo, hi, mesh.boxMin, mesh.boxMax);  // the empty mesh's box
    const bool read = file.visitRecords(first, end, mirror, [&](std::int64_t, QuadFacet& q) {
      const int parts = quadCollapseToTriangle(q) == 1 ? 1 : 2;
      if (out + parts > outEnd) {  // the file changed between the reads
        changed = true;
        return;
      }
      double c[4][3];
      for (int k = 0; k < 4; ++k) quadFacetCorner(q, k, c[k]);
      static constexpr int kCorners[2][3] = {{0, 1, 2}, {0, 2, 3}};
      for (int part = 0; part < parts; ++part) {
        double* t = mesh.items[static_cast<std::size_t>(out++)].data();
        for (int v = 0; v < 3; ++v) std::copy(c[kCorners[part][v]], c[kCorners[part][v]] + 3, t + 3 * v);
        placeFileTriangle(t, true);
        for (int v = 0; v < 3; ++v) widenBox(t + 3 * v, t + 3 * v, lo, hi);
      }
    });
    if (pieces == 1) pieceTriangles[1] = out;
    if (!read || out != pieceTriangles[static_cast<std::size_t>(p) + 1]) changed = true;
  });
  if (changed) return kFacetLoadFormat;
  mesh.count = static_cast<std::int32_t>(pieceTriangles[static_cast<std::size_t>(pieces)]);
  double boxMin[3], boxMax[3];
  setBox(boxMin, boxMax, mesh.boxMin, mesh.boxMax);
  for (int p = 0; p < pieces; ++p) widenBox(pieceBoxes.get() + 6 * p, pieceBoxes.get() + 6 * p + 3, boxMin, boxMax);
  setBox(mesh.boxMin, mesh.boxMax, boxMin, boxMax);
  f.facetMin = boxArray(f.mesh->count);
  f.facetMax = boxArray(f.mesh->count);
  if (!f.facetMin || !f.facetMax) return kFacetLoadNoMemory;
  const std::int32_t r = finishTriangles(f);
  if (r == kFacetLoadOk) installTriangles(model, f);
  return r;
}

std::int32_t binaryFacetFileLoadQuads(FacetModel* model, const char* fileName) {
  model->grid = nullptr;
  BinaryFacetFile file;
  const std::int32_t n = file.open(fileName, kFacetLoadNoQuads);
  if (n < 0) return n;
  LoadedFacets f;
  f.quads = tryAllocArray<QuadFacet>(static_cast<std::size_t>(n));
  f.facetMin = boxArray(n);
  f.facetMax = boxArray(n);
  const int pieces = taskPieces(n, kParallelDecodeMin);
  Doubles pieceBoxes = tryAllocArray<double>(6 * static_cast<std::size_t>(pieces));
  auto pieceFailed = tryAllocArray<char>(static_cast<std::size_t>(pieces));
  if (!f.quads || !f.facetMin || !f.facetMax || !pieceBoxes || !pieceFailed) return kFacetLoadNoMemory;
  // Read and decoded in pieces side by side, each piece with its part of the box; the box after them,
  // in piece order, as widening corner by corner gives it.
  const bool mirror = mirrorFlag(1) != 0;
  forEachTask(pieces, [&](int p) {
    const std::int64_t first = std::int64_t{n} * p / pieces, end = std::int64_t{n} * (p + 1) / pieces;
    double* lo = pieceBoxes.get() + 6 * p;
    double* hi = lo + 3;
    const bool read = file.visitRecords(first, end, mirror, [&](std::int64_t i, QuadFacet& q) {
      for (int k = 0; k < kQuadFacetCorners; ++k) {
        double c[3];
        quadFacetCorner(q, k, c);
        worldToCalc(c);
        quadFacetSetCorner(q, k, c);
        startOrWiden(i == first && k == 0, c, lo, hi);
      }
      f.quads[static_cast<std::size_t>(i)] = q;
    });
    pieceFailed[static_cast<std::size_t>(p)] = read ? 0 : 1;
  });
  for (int p = 0; p < pieces; ++p)
    if (pieceFailed[static_cast<std::size_t>(p)]) return kFacetLoadFormat;
  setBox(f.boxMin, f.boxMax, pieceBoxes.get(), pieceBoxes.get() + 3);
  for (int p = 1; p < pieces; ++p) widenBox(pieceBoxes.get() + 6 * p, pieceBoxes.get() + 6 * p + 3, f.boxMin, f.boxMax);
  f.quadCount = n;
  const std::int32_t r = finishQuads(f);
  if (r == kFacetLoadOk) installQuads(model, f);
  return r;
}

std::int32_t stlFileLoadTriangles(FacetModel* model, const char* fileName) {
  model->grid = nullptr;
  if (!fileName || !*fileName) return kFacetLoadNoFile;
  TriangleMeshPtr read(stlReadFile(fileName));
  if (!read) return kFacetLoadNoFile;
  LoadedFacets f;
  f.facetMin = boxArray(read->count);
  f.facetMax = boxArray(read->count);
  if (!f.facetMin || !f.facetMax) return kFacetLoadNoMemory;
  // Placed where they were read (a second copy of the mesh would double the peak memory), in pieces
  // side by side; the box after them, in order.
  TriangleMesh& mesh = *read;
  const int pieces = taskPieces(mesh.count, kParallelPlaceMin);
  Doubles pieceBoxes = tryAllocArray<double>(6 * static_cast<std::size_t>(pieces));
  if (!pieceBoxes) return kFacetLoadNoMemory;
  forEachTask(pieces, [&](int p) {
    const std::int64_t first = std::int64_t{mesh.count} * p / pieces, end = std::int64_t{mesh.count} * (p + 1) / pieces;
    double* lo = pieceBoxes.get() + 6 * p;
    for (std::int64_t i = first; i < end; ++i) {
      double* t = mesh.items[static_cast<std::size_t>(i)].data();
      placeFileTriangle(t, true);
      for (int v = 0; v < 3; ++v) startOrWiden(i == first && v == 0, t + 3 * v, lo, lo + 3);
    }
  });
  // The pieces' boxes in order, as widening vertex by vertex gives the box.
  if (mesh.count > 0) {
    setBox(mesh.boxMin, mesh.boxMax, pieceBoxes.get(), pieceBoxes.get() + 3);
    for (int p = 1; p < pieces; ++p)
      widenBox(pieceBoxes.get() + 6 * p, pieceBoxes.get() + 6 * p + 3, mesh.boxMin, mesh.boxMax);
  }
  f.mesh = std::move(read);
  const std::int32_t r = finishTriangles(f);
  if (r == kFacetLoadOk) installTriangles(model, f);
  return r;
}

std::int32_t stlFileLoadQuads(FacetModel* model, const char* fileName) {
  model->grid = nullptr;
  if (!fileName || !*fileName) return kFacetLoadNoFile;
  TriangleMeshPtr read(stlReadFile(fileName));
  if (!read) return kFacetLoadNoFile;
  LoadedFacets f;
  f.quads = tryAllocArray<QuadFacet>(static_cast<std::size_t>(std::max(read->count, 1)));
  f.facetMin = boxArray(read->count);
  f.facetMax = boxArray(read->count);
  if (!f.quads || !f.facetMin || !f.facetMax) return kFacetLoadNoMemory;
  for (std::int32_t i = 0; i < read->count; ++i) {
    Triangle9 t = read->items[static_cast<std::size_t>(i)];
    placeFileTriangle(t.data(), false);
    QuadFacet& q = f.quads[static_cast<std::size_t>(i)];
    q.attribute = 0;
    for (int k = 0; k < kQuadFacetCorners; ++k) quadFacetSetCorner(q, k, t.data() + 3 * std::min(k, 2));
    for (int v = 0; v < 3; ++v) startOrWiden(i == 0 && v == 0, t.data() + 3 * v, f.boxMin, f.boxMax);
  }
  f.quadCount = read->count;
  const std::int32_t r = finishQuads(f);
  if (r == kFacetLoadOk) installQuads(model, f);
  return r;
}

std::int32_t facetModelLoad(FacetModel* model, const char* fileName) {
  if (!model) return kFacetLoadNoFile;
  model->facetMax = nullptr;
  model->facetMin = nullptr;
  model->grid = nullptr;
  const bool triangles = model->kind == kFacetModelTriangles;
  if (triangles) {
    model->mesh = nullptr;
  } else {
    model->quads = nullptr;
    model->quadCount = 0;
  }
  std::int32_t r;
  if (triangles && takeKept(model, fileName))
    r = kFacetLoadOk;
  else if (isTqdFileName(fileName))
    r = triangles ? polyFileLoadTriangles(model, fileName) : polyFileLoadQuads(model, fileName);
  else if (isStlFileName(fileName))
    r = triangles ? stlFileLoadTriangles(model, fileName) : stlFileLoadQuads(model, fileName);
  else
    r = triangles ? binaryFacetFileLoadTriangles(model, fileName) : binaryFacetFileLoadQuads(model, fileName);
  facetModelFreeChain(model);
  return r;
}

std::int32_t facetModelLoadProfileFile(FacetModel* model, const char* fileName) {
  if (!model) return kFacetLoadNoFile;
  facetModelFreeChain(model);
  const bool kindRead = model->kind == kFacetModelTriangles || model->kind == kFacetModelQuads;
  if (isTqdFileName(fileName) || !kindRead) return kFacetLoadOk;
  model->grid = nullptr;
  ProfilePtr list(fileName && *fileName ? profileReadFile(fileName) : nullptr);
  if (!list) return kFacetLoadNoFile;
  return model->kind == kFacetModelQuads ? profileFileLoadQuads(model, list.get())
                                         : profileFileLoadTriangles(model, list.get());
}

std::int32_t facetModelLoadPair(FacetModel* model, const char* fileName1, const char* fileName2,
                                const std::function<bool()>& second) {
  if (!model) return kFacetLoadNoFile;
  FacetModel* copy = facetModelCopy(model);
  if (!copy) return kFacetLoadNoMemory;
  LoaderVariants& v = variants();
  std::int32_t r = kFacetLoadOk, r2 = kFacetLoadOk;
  bool leftOut = false;
  if (model->kind == kFacetModelTriangles && !isTqdFileName(fileName1) && !isTqdFileName(fileName2)) {
    // Triangle loads of binary and STL files read no switch and say nothing: the two files are read side
    // by side, and the first failure in file order is the one reported. Two tasks of the whole team, not
    // a team of two: a smaller team retires the pool's other threads, and the sorts of both loads share
    // the idle ones.
    std::int32_t loaded[2] = {kFacetLoadOk, kFacetLoadOk};
    forEachTask(2, [&](int k) {
      try {
        if (k == 0)
          loaded[0] = facetModelLoad(model, fileName1);
        else if (second && !second())
          leftOut = true;
        else
          loaded[1] = facetModelLoad(copy, fileName2);
      } catch (...) {
        loaded[k] = kFacetLoadNoMemory;
      }
    });
    r = loaded[0];
    r2 = loaded[1];
    if (r < 0) facetModelFreeData(copy);
  } else {
    leftOut = second && !second();
    r = facetModelLoad(model, fileName1);
    if (r >= 0 && !leftOut) {
      const bool turned = v.turnedBoxes;
      v.turnedBoxes = false;  // the turned boxes stay those of the first file
      r2 = facetModelLoad(copy, fileName2);
      v.turnedBoxes = turned;
    }
  }
  if (r < 0 || leftOut) {
    facetModelRelease(copy);
    return r;
  }
  if (r2 < 0) {
    // Geometry silently missing would let lifts and checks miss it: the caller stops as for the first file.
    facetModelRelease(copy);
    messageNumberText(message_level::kError, message_id::kFileRead, "Error reading the file %s",
                      fileName2 ? fileName2 : "");
    return r2;
  }
  if (std::fabs(v.pairZShift) >= kMinZShift) {
    facetModelShiftZ(copy, v.pairZShift);
    // The quad merge widens by the second box, not by its corners: the box moves with the facets.
    copy->boxMin[2] += v.pairZShift;
    copy->boxMax[2] += v.pairZShift;
  }
  // The first file's facets as read are kept, not freed, when a second load of that file will want them;
  // not those of a polyhedron file, whose reader speaks as it reads.
  LoadedFacets first;
  const bool keep = model->kind == kFacetModelTriangles && !isTqdFileName(fileName1) && keepsFile(fileName1);
  const std::int32_t m = mergeFacets(model, copy, keep ? &first : nullptr);
  facetModelFreeData(copy);
  facetModelRelease(copy);
  if (m < 0) {
    facetModelFreeData(model);
    return kFacetLoadNoMemory;
  }
  if (keep && first.mesh) {
    KeptFacets& k = kept();
    const std::lock_guard<std::mutex> hold(k.lock);
    k.facets = std::move(first);
  }
  return kFacetLoadOk;
}

FacetLoadReuse::FacetLoadReuse(const char* fileName) {
  KeptFacets& k = kept();
  const std::lock_guard<std::mutex> hold(k.lock);
  k.armed = fileName && *fileName;
  k.fileName = fileName ? fileName : "";
  k.facets = LoadedFacets{};
}

void FacetLoadReuse::end() {
  KeptFacets& k = kept();
  const std::lock_guard<std::mutex> hold(k.lock);
  k.armed = false;
  k.fileName.clear();
  k.facets = LoadedFacets{};
}

std::int32_t facetModelCopyFacets(FacetModel* model, const FacetModel* loaded) {
  if (!model || !loaded || model->kind != loaded->kind) return kFacetLoadNoFile;
  model->facetMax = nullptr;
  model->facetMin = nullptr;
  model->grid = nullptr;
  if (model->kind == kFacetModelTriangles) {
    model->mesh = nullptr;
  } else {
    model->quads = nullptr;
    model->quadCount = 0;
  }
  facetModelFreeChain(model);
  const std::int32_t n = facetCount(*loaded);
  LoadedFacets f;
  f.facetMin = boxArray(std::max(n, 1));
  f.facetMax = boxArray(std::max(n, 1));
  if (!f.facetMin || !f.facetMax) return kFacetLoadNoMemory;
  if (n > 0) {
    std::copy(loaded->facetMin, loaded->facetMin + 3 * static_cast<std::size_t>(n), f.facetMin.get());
    std::copy(loaded->facetMax, loaded->facetMax + 3 * static_cast<std::size_t>(n), f.facetMax.get());
  }
  setBox(f.boxMin, f.boxMax, loaded->boxMin, loaded->boxMax);
  if (loaded->kind == kFacetModelTriangles) {
    f.mesh.reset(triangleMeshCreate(std::max(n, 1)));
    if (!f.mesh) return kFacetLoadNoMemory;
    if (n > 0) std::copy(loaded->mesh->items.get(), loaded->mesh->items.get() + n, f.mesh->items.get());
    f.mesh->count = n;
    if (loaded->mesh) setBox(f.mesh->boxMin, f.mesh->boxMax, loaded->mesh->boxMin, loaded->mesh->boxMax);
    installTriangles(model, f);
    return kFacetLoadOk;
  }
  f.quads = tryAllocArray<QuadFacet>(static_cast<std::size_t>(std::max(n, 1)));
  if (!f.quads) return kFacetLoadNoMemory;
  if (n > 0) std::copy(loaded->quads, loaded->quads + n, f.quads.get());
  f.quadCount = n;
  installQuads(model, f);
  return kFacetLoadOk;
}

std::int32_t facetModelMerge(FacetModel* target, const FacetModel* source) {
  return mergeFacets(target, source, nullptr);
}

namespace {

// facetModelMerge; a triangle target's facets it replaces go to `replaced` when given, else are freed.
std::int32_t mergeFacets(FacetModel* target, const FacetModel* source, LoadedFacets* replaced) {
  if (!target || !source) return kFacetLoadNoMemory;
  const std::int64_t n = std::int64_t{facetCount(*target)} + facetCount(*source);
  if (n > std::numeric_limits<std::int32_t>::max()) return kFacetLoadNoMemory;
  LoadedFacets f;
  f.facetMin = boxArray(n);
  f.facetMax = boxArray(n);
  if (!f.facetMin || !f.facetMax) return kFacetLoadNoMemory;
  if (target->kind != kFacetModelTriangles) {
    f.quads = tryAllocArray<QuadFacet>(static_cast<std::size_t>(std::max<std::int64_t>(n, 1)));
    if (!f.quads) return kFacetLoadNoMemory;
    const std::int32_t nt = facetCount(*target);
    if (nt > 0) std::copy(target->quads, target->quads + nt, f.quads.get());
    if (facetCount(*source) > 0) std::copy(source->quads, source->quads + source->quadCount, f.quads.get() + nt);
    f.quadCount = static_cast<std::int32_t>(n);
    setBox(f.boxMin, f.boxMax, target->boxMin, target->boxMax);
    boxWidenByPoint(source->boxMin, f.boxMin, f.boxMax);
    boxWidenByPoint(source->boxMax, f.boxMin, f.boxMax);
    const std::int32_t r = finishQuads(f);
    if (r != kFacetLoadOk) return r;
    delete[] target->quads;
    delete[] target->facetMin;
    delete[] target->facetMax;
    IndexGrid* grid = target->grid;
    installQuads(target, f);
    target->grid = grid;
    return kFacetLoadOk;
  }
  f.mesh.reset(triangleMeshCreate(static_cast<std::int32_t>(n)));
  if (!f.mesh) return kFacetLoadNoMemory;
  const std::int32_t r = sortedByTopZ(*target) && sortedByTopZ(*source) ? mergeSortedTriangles(*target, *source, f)
                                                                        : appendAndSortTriangles(*target, *source, f);
  if (r != kFacetLoadOk) return r;
  if (replaced) {
    replaced->mesh.reset(target->mesh);
    replaced->facetMin.reset(target->facetMin);
    replaced->facetMax.reset(target->facetMax);
    setBox(replaced->boxMin, replaced->boxMax, target->boxMin, target->boxMax);
  } else {
    boxedListFree(target->mesh);
    delete[] target->facetMin;
    delete[] target->facetMax;
  }
  IndexGrid* grid = target->grid;
  installTriangles(target, f);
  target->grid = grid;
  return kFacetLoadOk;
}

}  // namespace

std::int32_t facetModelPrepare(FacetModel* model) {
  if (!model) return 0;
  // Here every kind but 4 is a triangle model.
  const bool quads = model->kind == kFacetModelQuads;
  const std::int32_t n = quads ? (model->quads ? model->quadCount : 0) : (model->mesh ? model->mesh->count : 0);
  if (n < 1) return 0;
  if (!model->facetMin || !model->facetMax) {
    Doubles min = boxArray(n), max = boxArray(n);
    if (!min || !max) return kFacetPrepareNoMemory;
    delete[] model->facetMin;
    delete[] model->facetMax;
    model->facetMin = min.release();
    model->facetMax = max.release();
  }
  if (quads) {
    for (std::int32_t i = 0; i < n; ++i)
      for (int k = 0; k < kQuadFacetCorners; ++k) {
        double p[3];
        quadFacetCorner(model->quads[i], k, p);
        startOrWiden(i == 0 && k == 0, p, model->boxMin, model->boxMax);
      }
    if (quadFacetsSortByTopZ(model->quads, n) != kSortOk) return kFacetPrepareNoMemory;
    quadFacetBoxes(model->quads, n, model->facetMin, model->facetMax);
  } else {
    TriangleMesh& mesh = *model->mesh;
    for (std::int32_t i = 0; i < n; ++i)
      for (int v = 0; v < 3; ++v)
        startOrWiden(i == 0 && v == 0, mesh.items[static_cast<std::size_t>(i)].data() + 3 * v, model->boxMin,
                     model->boxMax);
    setBox(mesh.boxMin, mesh.boxMax, model->boxMin, model->boxMax);
    if (triangleMeshSortByTopZ(&mesh) != kSortOk) return kFacetPrepareNoMemory;
    triangleBoxes(mesh.items.get(), n, model->facetMin, model->facetMax);
  }
  if (model->grid) {
    indexGridFree(model->grid);
    model->grid = nullptr;
    facetModelBuildGrid(model);
  }
  return 1;
}

void facetModelShiftZ(FacetModel* model, double dz) {
  if (!model) return;
  const std::int32_t n = facetCount(*model);
  for (std::int32_t i = 0; i < n; ++i) {
    if (model->kind == kFacetModelTriangles) {
      for (int v = 0; v < 3; ++v)
        model->mesh->items[static_cast<std::size_t>(i)][static_cast<std::size_t>(3 * v + 2)] += dz;
      continue;
    }
    for (int k = 0; k < kQuadFacetCorners; ++k) {
      double p[3];
      quadFacetCorner(model->quads[i], k, p);
      p[2] += dz;
      quadFacetSetCorner(model->quads[i], k, p);
    }
  }
}

void facetLoaderSetPairZShift(double dz) { variants().pairZShift = dz; }

void facetLoaderSetTurnedBoxes(bool on) {
  LoaderVariants& v = variants();
  v.turnedBoxes = on;
  if (!on) {
    v.turnedMin.reset();
    v.turnedMax.reset();
  }
}

const double* facetTurnedBoxMin() { return variants().turnedMin.get(); }
const double* facetTurnedBoxMax() { return variants().turnedMax.get(); }

}  // namespace kx
