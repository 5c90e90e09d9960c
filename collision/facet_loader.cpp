// Facet files read into a model by their name and the model's kind: binary facet files in pieces side by
// side, STL files, polyhedron text files, and profile files as thin facets; points taken into the
// calculation frame.
#include "collision/facet_loader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "collision/facet_file.h"
#include "collision/facet_list.h"
#include "collision/facet_loader_internal.h"
#include "collision/facet_order.h"
#include "collision/le_bytes.h"
#include "collision/stl_reader.h"
#include "geom/alloc_hook.h"
#include "geom/mirror_transform.h"
#include "geom/profile_file.h"
#include "geom/task_split.h"
#include "geom/tolerances.h"
#include "geom/work_frames.h"
#include "platform/c_locale.h"

namespace kx {

using facet_load::boxArray;
using facet_load::Doubles;
using facet_load::finishQuads;
using facet_load::finishTriangles;
using facet_load::installQuads;
using facet_load::installTriangles;
using facet_load::LoadedFacets;
using facet_load::LoaderVariants;
using facet_load::setBox;
using facet_load::startOrWiden;
using facet_load::takeKept;
using facet_load::variants;
using facet_load::widenBox;

namespace {

// Vertex heights closer than this are made equal, so that nearly level triangles become level.
constexpr double kZSnapTol = 0.0001;
// Corners closer than this in every coordinate are one corner.
constexpr double kSameCornerTol = kGeomTol;
// Below this many triangles one thread places them: a team would cost more than it saves.
constexpr std::int64_t kParallelPlaceMin = 4096;
// Records of a binary facet file below which one piece decodes them all.
constexpr std::int64_t kParallelDecodeMin = 4096;

// The three vertices of a triangle into the calculation frame, z snapped, highest vertex first.
void placeFileTriangle(double* t, bool snap) {
  for (int v = 0; v < 3; ++v) worldToCalc(t + 3 * v);
  if (snap) triangleSnapZ(t, kZSnapTol);
  triangleHighestFirst(t);
}

// How an STL file's triangles take a mirror job's plane: reflected like every other facet file, and, when the
// mirror turns the orientation, with two vertices exchanged, so that the winding stays counter-clockwise seen
// from outside as the file wrote it (a triangle reflected by hand in a modeller comes out the same).
struct StlMirror {
  bool reflect = mirrorFlag(1) != 0;
  bool turnWinding = reflect && mirrorOrientation() < 0;

  void apply(double* t) const {
    if (!reflect) return;
    for (int v = 0; v < 3; ++v) mirrorPoint(t + 3 * v);
    if (turnWinding) std::swap_ranges(t + 3, t + 6, t + 6);
  }
};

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
  const StlMirror mirror;
  const int pieces = taskPieces(mesh.count, kParallelPlaceMin);
  Doubles pieceBoxes = tryAllocArray<double>(6 * static_cast<std::size_t>(pieces));
  if (!pieceBoxes) return kFacetLoadNoMemory;
  forEachTask(pieces, [&](int p) {
    const std::int64_t first = std::int64_t{mesh.count} * p / pieces, end = std::int64_t{mesh.count} * (p + 1) / pieces;
    double* lo = pieceBoxes.get() + 6 * p;
    for (std::int64_t i = first; i < end; ++i) {
      double* t = mesh.items[static_cast<std::size_t>(i)].data();
      mirror.apply(t);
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
  const StlMirror mirror;
  for (std::int32_t i = 0; i < read->count; ++i) {
    Triangle9 t = read->items[static_cast<std::size_t>(i)];
    mirror.apply(t.data());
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

}  // namespace kx
