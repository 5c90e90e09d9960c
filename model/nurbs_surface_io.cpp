// Construction of NURBS surfaces from point grids and parsed surface objects, reading every
// surface object of a file, and writing a surface as an exchange-format object.
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "model/nurbs_surface.h"
#include "model/surface_record_reader.h"
#include "model/tqd_tokenizer.h"
#include "nurbs/interpolation.h"
#include "nurbs/knot_vector.h"
#include "platform/c_locale.h"
#include "region/region_list.h"

namespace kx {

namespace {

// Absolute per-coordinate tolerance for closure: a row or column counts as closed only when its
// first and last values differ by at most this, in every array of the grid.
constexpr double kGridClosureTol = 1e-6;
// With d = 4, a weight whose magnitude does not exceed this refuses the grid.
constexpr double kMinGridWeight = 1e-12;
// Lines longer than this are skipped whole while scanning for object starts, so no truncated line
// can be taken for a header.
constexpr int kReadLineLength = 1024;
// Decimals of the trim points the writer gives.
constexpr int kTrimDecimals = 8;

// Bit 1: every row of every array ends where it starts; bit 2: the same for every column.
int gridClosure(const double* const* grid, int dim, int m, int n) {
  // Each flag starts true and, once false, stays false. The loop conditions then stop checking
  // that direction in the remaining arrays too.
  bool rows = true, columns = true;
  for (int d = 0; d < dim; ++d) {
    const double* a = grid[d];
    for (int i = 0; i < m && rows; ++i) {
      const auto row = static_cast<std::size_t>(i) * static_cast<std::size_t>(n);
      // Row i compares indices i*n and i*n + n - 1. For m = 2 and n = 3 that is a[0] with a[2],
      // and a[3] with a[5].
      rows = std::fabs(a[row] - a[row + static_cast<std::size_t>(n - 1)]) <= kGridClosureTol;
    }
    // Start of the last row: column j compares a[j] with a[(m-1)*n + j].
    const auto last = static_cast<std::size_t>(m - 1) * static_cast<std::size_t>(n);
    for (int j = 0; j < n && columns; ++j) {
      const auto k = static_cast<std::size_t>(j);
      columns = std::fabs(a[k] - a[last + k]) <= kGridClosureTol;
    }
  }
  // Both bits may be set at once, and then both directions get end code 3 and the periodic
  // interpolator.
  return (rows ? 1 : 0) | (columns ? 2 : 0);
}

// Without knots the descriptor has zero empty spans and ok is left alone. ok is only ever set
// false, so one flag can collect the checks of both directions.
DirectionDescriptor descriptorFor(int count, int degree, const double* knots, bool* ok) {
  DirectionDescriptor d{count, degree, 0, 0, 0};
  if (knots) {
    const int empty = knotVectorCheck(knots, count + degree + 1, degree + 1);
    if (empty < 0) *ok = false;
    d.emptySpans = empty < 0 ? 0 : empty;
  }
  return d;
}

// Fixed notation with the given decimals, independent of the process locale.
std::string fixed(double value, int decimals) {
  // Wide enough for every finite double in fixed notation with the writer's decimals.
  char buffer[400];
  // A format error or a result that does not fit gives the text "nan" rather than a cut-off
  // number.
  const int n = formatC(buffer, sizeof buffer, "%.*f", decimals, value);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) return "nan";
  return std::string(buffer, static_cast<std::size_t>(n));
}

// A trim coordinate as a written file holds it: inside the knot domain [lo, hi] (the span mapping
// clamps there) and cut to the writer's decimals. Loops made valid from such points give the
// region a second reading of the written surface gives.
double asWritten(double t, double lo, double hi) {
  // Clamping comes before formatting, so the rounded text never leaves [lo, hi] by more than the
  // rounding.
  if (t < lo) t = lo;
  if (t > hi) t = hi;
  const std::string text = fixed(t, kTrimDecimals);
  const char* end = nullptr;
  const double back = parseDoubleC(text.c_str(), &end);
  // When the text does not parse back completely to a finite value, the clamped but unrounded t is
  // kept.
  return end == text.c_str() + text.size() && std::isfinite(back) ? back : t;
}

// True only when every byte was written; the failure paths below call it and ignore the answer.
bool put(std::FILE* out, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

}  // namespace

// --- construction ---------------------------------------------------------------------------------

kx_SD3_nrb::kx_SD3_nrb(const double* const* grid, int dim, int m, int n, const std::int32_t* methods,
                       const std::int32_t* ends, int* status) {
  // status is optional; the object stays in whatever state setUpFromGrid left it.
  const int s = setUpFromGrid(grid, dim, m, n, methods, ends);
  if (status) *status = s;
}

kx_SD3_nrb::kx_SD3_nrb(const SurfaceRecord* record, int* status) {
  const int s = setUpFromRecord(record);
  if (status) *status = s;
}

int kx_SD3_nrb::setUpFromGrid(const double* const* grid, int dim, int m, int n, const std::int32_t* methods,
                              const std::int32_t* ends) {
  // Cleared first, so every early return leaves an empty net.
  clearNet();
  // d outside 1..4 or an empty grid gives 1, before any pointer is looked at.
  if (dim < 1 || dim > 4 || m < 1 || n < 1) return 1;
  if (!grid || !methods || !ends) return kGeoFailed;
  for (int d = 0; d < dim; ++d)
    if (!grid[d]) return kGeoFailed;
  // d of 1 or 2, or a single row or column, passes the first check but fails here with kGeoFailed.
  if ((dim != 3 && dim != 4) || m < 2 || n < 2) return kGeoFailed;
  // Mask 3 frees x, y, z, knots and weights, and clearNet then zeroes the net fields.
  auto fail = [this] {
    releaseBuffers(3);
    clearNet();
    return kGeoFailed;
  };
  try {
    // A copy, so closure can override the end codes without touching the caller's array.
    int endCodes[4] = {ends[0], ends[1], ends[2], ends[3]};
    const int closure = gridClosure(grid, dim, m, n);
    if (closure & 1) endCodes[0] = endCodes[1] = 3;
    if (closure & 2) endCodes[2] = endCodes[3] = 3;
    const int methodCodes[2] = {methods[0], methods[1]};
    int degrees[2] = {0, 0}, counts[2] = {0, 0};
    std::unique_ptr<double[]> knots[2];
    std::unique_ptr<double[]> ctrl[4];
    // The interpolator fills degrees, counts, knots and the control arrays; any nonzero result
    // refuses the grid.
    const int r =
        closure ? surfaceInterpolateGridPeriodic(grid, dim, m, n, endCodes, methodCodes, degrees, counts, knots, ctrl)
                : surfaceInterpolateGrid(grid, dim, m, n, endCodes, methodCodes, degrees, counts, knots, ctrl);
    if (r != 0) return fail();
    // Computed in size_t so that countU * countV cannot overflow int.
    const auto points = static_cast<std::size_t>(counts[0]) * static_cast<std::size_t>(counts[1]);
    if (dim == 4) {
      for (std::size_t k = 0; k < points; ++k)
        if (!(std::fabs(ctrl[3][k]) > kMinGridWeight)) return fail();
    }
    if (degrees[0] < 1 || degrees[1] < 1) return fail();
    // Shared by both descriptors; either failed knot check refuses the grid.
    bool ok = true;
    const DirectionDescriptor u = descriptorFor(counts[0], degrees[0], knots[0].get(), &ok);
    const DirectionDescriptor v = descriptorFor(counts[1], degrees[1], knots[1].get(), &ok);
    if (!ok) return fail();
    releaseBuffers(3);
    // Flags 6 mean stored knots in u and v; 7 adds rational. A refused descriptor (1) and an
    // over-limit allocation both lead to fail.
    if (kx_S_nrb::setDimensions(dim == 4 ? 7u : 6u, u, v) != 0 || allocateNet() != 0) return fail();
    // The status of setKnotU and setKnotV is not checked here.
    for (int k = 0; k < knotCountU(); ++k) setKnotU(k, knots[0][static_cast<std::size_t>(k)]);
    for (int k = 0; k < knotCountV(); ++k) setKnotV(k, knots[1][static_cast<std::size_t>(k)]);
    // The interpolation gives u-major arrays; the net keeps the u index fastest.
    for (int d = 0; d < dim; ++d)
      if (!gridTranspose(ctrl[d].get(), counts[0], counts[1], ctrl[d].get())) return fail();
    // Index 0 takes the weights and 1..3 take x, y, z; release() hands each array to the surface.
    // A non-rational grid passes null weights.
    setBuffer(0, dim == 4 ? ctrl[3].release() : nullptr);
    setBuffer(1, ctrl[0].release());
    setBuffer(2, ctrl[1].release());
    setBuffer(3, ctrl[2].release());
    return 0;
  } catch (const std::bad_alloc&) {
    return fail();
  }
}

namespace {

// Trim loops in knot parameters, u and v pairs, without a closing duplicate.
using TrimLoops = std::vector<std::vector<double>>;

// Builds of one trim region. A region made valid gives back its own written loops, or does after one
// more build when cutting a made vertex (a crossing, a span split) to the written decimals moved it;
// loops that have not settled by then are finer than the file can hold, and the surface is refused.
constexpr int kMaxTrimPasses = 4;

// Needs at least two points. The last pair must equal the first exactly: {0,0, 1,0, 1,1, 0,0}
// becomes {0,0, 1,0, 1,1}.
void dropClosingPoint(std::vector<double>& loop) {
  const std::size_t n = loop.size();
  if (n >= 4 && loop[n - 2] == loop[0] && loop[n - 1] == loop[1]) loop.resize(n - 2);
}

// The loops of a region in span parameters as the writer writes them, face by face.
bool writtenLoops(kx_SD3_nrb& surface, const RegionHandle& region, const double* lo, const double* hi, TrimLoops* out) {
  // Cleared first, so loops from an earlier call never mix with these.
  out->clear();
  for (int f = 0; f < region.faceCount(); ++f) {
    for (int j = 0;; ++j) {
      std::unique_ptr<double*[]> pts;
      // A negative count is an error; kRegionNoLoop ends the face's loops, and j counts loops
      // within one face.
      const int n = region.loopPoints(f, j, &pts);
      if (n < 0) return false;
      if (n == kRegionNoLoop) break;
      std::vector<double>& loop = out->emplace_back();
      for (int k = 0; k < n; ++k) {
        double knot[2];
        // Side mask 0: each coordinate takes the span above a knot.
        if (surface.spanToKnotParameters(pts[static_cast<std::size_t>(k)], 0, knot, nullptr) != 0) return false;
        // Passing both coordinates through asWritten lets the caller compare with exactly the
        // values a file would hold.
        loop.push_back(asWritten(knot[0], lo[0], hi[0]));
        loop.push_back(asWritten(knot[1], lo[1], hi[1]));
      }
      dropClosingPoint(loop);
    }
  }
  return true;
}

}  // namespace

// Old arrays and any trim region are dropped before the record is even checked.
int kx_SD3_nrb::setUpFromRecord(const SurfaceRecord* record) {
  releaseBuffers(3);
  releaseTrimRegion();
  if (!record) return kGeoFailed;
  // Unlike the grid path, failure here also drops a trim region attached earlier.
  auto fail = [this] {
    releaseTrimRegion();
    releaseBuffers(3);
    clearNet();
    return kGeoFailed;
  };
  try {
    const SurfaceRecordNet& net = record->net;
    const bool rational = net.isRational();
    const bool hasU = !net.knotsU.empty(), hasV = !net.knotsV.empty();
    // Order 2 or more means degree 1 or more, which setUpNet needs.
    if (net.orderU < 2 || net.orderV < 2 || net.countU < 1 || net.countV < 1) return fail();
    const auto points = static_cast<std::size_t>(net.countU) * static_cast<std::size_t>(net.countV);
    // Three coordinates per control point, plus one weight each when rational.
    if (net.points.size() < 3 * points || (rational && net.weights.size() < points)) return fail();
    // A stored knot vector must hold count + order values; an empty one means uniform knots.
    if ((hasU && net.knotsU.size() != static_cast<std::size_t>(net.countU + net.orderU)) ||
        (hasV && net.knotsV.size() != static_cast<std::size_t>(net.countV + net.orderV)))
      return fail();
    // The same bits as setDimensions: 1 rational, 2 u knots, 4 v knots.
    const std::uint32_t flags = (rational ? 1u : 0u) | (hasU ? 2u : 0u) | (hasV ? 4u : 0u);
    bool ok = true;
    const DirectionDescriptor u = descriptorFor(net.countU, net.orderU - 1, hasU ? net.knotsU.data() : nullptr, &ok);
    const DirectionDescriptor v = descriptorFor(net.countV, net.orderV - 1, hasV ? net.knotsV.data() : nullptr, &ok);
    if (!ok || setUpNet(flags, u, v) != 0) return fail();
    // Empty knot vectors write nothing here, so uniform directions keep their implicit knots.
    for (std::size_t k = 0; k < net.knotsU.size(); ++k) setKnotU(static_cast<int>(k), net.knotsU[k]);
    for (std::size_t k = 0; k < net.knotsV.size(); ++k) setKnotV(static_cast<int>(k), net.knotsV[k]);
    for (int i = 0; i < net.countU; ++i) {
      for (int j = 0; j < net.countV; ++j) {
        // The record holds Cartesian points; multiplying by w gives the homogeneous storage. Point
        // (1, 2, 3) with weight 0.5 is stored as (0.5, 1, 1.5, 0.5).
        const double* p = net.point(i, j);
        const double w = rational ? net.weight(i, j) : 1.0;
        const double values[4] = {p[0] * w, p[1] * w, p[2] * w, w};
        if (setStoredControlPoint(i, j, values) != 0) return fail();
      }
    }
    // Without loops the surface is untrimmed and setup ends here.
    if (record->loopCount() < 1) return 0;
    // The knot domain runs from knot degree to knot knotCount - 1 - degree. Degree 3 with 8 knots
    // gives indices 3 and 4.
    const double lo[2] = {knotValueU(degreeU), knotValueV(degreeV)};
    const double hi[2] = {knotValueU(knotCountU() - 1 - degreeU), knotValueV(knotCountV() - 1 - degreeV)};
    TrimLoops current;
    for (const TrimLoop& loop : record->loops) {
      std::vector<double>& copy =
          current.emplace_back(loop.points.begin(), loop.points.begin() + 2 * loop.pointCount());
      // Even positions are u and odd ones are v, so k % 2 picks the bounds.
      for (std::size_t k = 0; k < copy.size(); ++k) copy[k] = asWritten(copy[k], lo[k % 2], hi[k % 2]);
      dropClosingPoint(copy);
    }
    // Crossings, touching loops and faces of no area are resolved where the region is built; the
    // loops of the result, as written, are built again until they come back unchanged, so that the
    // written surface reads back into the same loops.
    std::unique_ptr<RegionHandle> region;
    // Each pass rebuilds the region from the loops the last pass would write. Reaching
    // kMaxTrimPasses refuses the surface.
    for (int pass = 0;; ++pass) {
      if (pass == kMaxTrimPasses) return fail();
      std::vector<const double*> loops;
      std::vector<int> counts;
      for (const std::vector<double>& loop : current) {
        loops.push_back(loop.data());
        counts.push_back(static_cast<int>(loop.size() / 2));
      }
      int status = 0;
      // counts holds point pairs per loop, not doubles.
      region = trimRegionFromPolygons(loops.data(), counts.data(), static_cast<int>(loops.size()), &status);
      if (!region || status != 0) return fail();
      if (splitTrimEdgesAtSpans(region.get()) < 0) return fail();
      // Maps the region's points from knot to span parameters through this surface's mapping.
      if (region->mapPoints(trimPointKnotToSpan, static_cast<kx_T_O1_M2*>(this)) != kGraphOk) return fail();
      TrimLoops next;
      if (!writtenLoops(*this, *region, lo, hi, &next)) return fail();
      // Stops once the written loops repeat the input, or when the region yields no loops; that
      // region is kept as it is.
      if (next.empty() || next == current) break;
      current = std::move(next);
    }
    // The surface takes ownership of the region.
    attachTrimRegion(region.release());
    return 0;
  } catch (const std::bad_alloc&) {
    return fail();
  }
}

// --- reading --------------------------------------------------------------------------------------

void surfaceListDestroy(RefNode* list) {
  // Each payload is released through destroy(), which deletes the surface.
  refListFreeWith(list, [](void* p) { static_cast<kx_SD3_nrb*>(p)->destroy(); });
}

RefNode* kx_SD3_nrb::readFile(const char* name, std::int32_t* count) {
  // count reads 0 until the end, and -1 when the file cannot be opened.
  if (count) *count = 0;
  std::FILE* f = name ? std::fopen(name, "r") : nullptr;
  if (!f) {
    if (count) *count = -1;
    return nullptr;
  }
  RefNode* list = nullptr;
  RefNode* tail = nullptr;
  std::int32_t read = 0;
  bool failed = false;
  std::string line;
  // c holds the first character of each line; the inner loop reads to the newline or EOF.
  for (int c = std::fgetc(f); c != EOF && !failed; c = std::fgetc(f)) {
    line.clear();
    bool tooLong = false;
    for (; c != EOF && c != '\n'; c = std::fgetc(f)) {
      // Characters past kReadLineLength are dropped, and the line is then marked too long.
      if (line.size() < static_cast<std::size_t>(kReadLineLength))
        line.push_back(static_cast<char>(c));
      else
        tooLong = true;
    }
    if (tooLong) continue;  // never an object start
    // Brackets, slashes, parentheses, tabs and CR become spaces. "oBsplSrf(" or "oBsplSrf\r" then
    // still yields the bare token.
    for (char& ch : line)
      if (ch == '[' || ch == ']' || ch == '/' || ch == '(' || ch == ')' || ch == '\t' || ch == '\r') ch = ' ';
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    const std::size_t end = line.find(' ', start);
    // Only an exact first token counts; longer words that merely start with it do not match.
    if (line.compare(start, end == std::string::npos ? std::string::npos : end - start, "oBsplSrf") != 0) continue;
    SurfaceRecord record;
    // Validated once where it is read: the surface built from it is evaluated without further checks.
    if (surfaceRecordRead(f, &record) != 0 || !surfaceRecordIsValid(record)) {
      failed = true;
      break;
    }
    int status = -1;
    // status is read only when the allocation succeeded.
    auto* surface = new (std::nothrow) kx_SD3_nrb(&record, &status);
    RefNode* node = surface && status == 0 ? refNodeCreate(0, surface) : nullptr;
    // The record is cleared whether or not a node was made.
    surfaceRecordClear(&record);
    if (!node) {
      if (surface) surface->destroy();
      failed = true;
      break;
    }
    // The first node becomes the head; later ones are appended after the tail.
    list = list ? list : node;
    if (tail) refListConcat(tail, node);
    tail = node;
    ++read;
  }
  std::fclose(f);
  // Any failure discards every surface read so far.
  if (failed) {
    surfaceListDestroy(list);
    if (count) *count = -1;
    return nullptr;
  }
  if (count) *count = read;
  return list;
}

// --- writing --------------------------------------------------------------------------------------

int kx_SD3_nrb::write(std::FILE* out) {
  if (!out) return kGeoFailed;
  RegionHandle* region = trimRegion();
  // An unbounded region is written as untrimmed.
  const bool bounded = region && !region->isUnbounded();
  // The format cannot say "empty": trimmed without trim objects reads back as the whole surface.
  if (bounded && region->isEmpty()) return kGeoFailed;
  std::int32_t ext[2];
  extendedCounts(ext);
  const int U = ext[0], V = ext[1];
  std::string text;
  try {
    // Without valid degrees and U >= 2 the header is left out, and the checks below then fail
    // after writing what was built.
    if (degreeU >= 1 && degreeV >= 1 && U >= 2) {
      text += "oBsplSrf\n(\n";
      // Written when either direction stores knots; the other direction's values then come from
      // knotValue as uniform knots.
      if (hasKnotsU() || hasKnotsV()) text += "  type[with knots]\n";
      text += "  order[" + std::to_string(degreeU + 1) + "/" + std::to_string(degreeV + 1) + "]\n";
      text += isRational() ? "  rational[true]\n" : "  rational[false]\n";
      text += bounded ? "  trimmed[true]\n" : "  trimmed[false]\n";
      // nco is the extended u count, so extra points are written like stored ones.
      text += "  offset[0]\n  nco[" + std::to_string(U) + "]\n)\n";
    }
    text += "{\n";
    for (int dir = 0; dir < 2; ++dir) {
      const int degree = dir == 0 ? degreeU : degreeV;
      const int k = dir == 0 ? knotCountU() : knotCountV();
      // Degree below 1 or fewer than 4 knots: the text assembled so far is written, then the call
      // fails.
      if (degree < 1 || k < 4) {
        put(out, text);
        return kGeoFailed;
      }
      text += std::string("  oKnots[") + (dir == 0 ? 'U' : 'V') + "]( nco[" + std::to_string(k) + "] )\n";
      text += "  {\n    vmultiplicity(1)\n";
      // Every knot of the extended vector is written with multiplicity 1, so repeated knots appear
      // once each.
      for (int i = 0; i < k; ++i) text += "    vknot(" + fixed(dir == 0 ? knotValueU(i) : knotValueV(i), 8) + ")\n";
      text += "  }\n";
    }
    if (U < 2 || V < 2) {
      put(out, text);
      return kGeoFailed;
    }
    const bool rational = isRational();
    // One oPset per extended u index with V points; controlPoint maps extra indices onto the first
    // or last stored point.
    for (int i = 0; i < U; ++i) {
      text += "  oPset[" + std::to_string(i) + "]( nco[" + std::to_string(V) + "] )\n  {\n";
      for (int j = 0; j < V; ++j) {
        double p[4] = {0, 0, 0, 1};
        if (controlPoint(i, j, p) != 0) {
          put(out, text);
          return kGeoFailed;
        }
        // controlPoint gives homogeneous values; dividing by w writes the Cartesian point, and a
        // non-rational net uses w = 1.
        const double w = rational ? p[3] : 1.0;
        text += "    oP( x[" + fixed(p[0] / w, 8) + "] y[" + fixed(p[1] / w, 8) + "] z[" + fixed(p[2] / w, 8) + "]";
        if (rational) text += " h[" + fixed(w, 8) + "]";
        text += " )\n";
      }
      text += "  }\n";
    }
    if (bounded) {
      const int faces = region->faceCount();
      // A bounded region without faces cannot be written.
      if (faces < 1) {
        put(out, text);
        return kGeoFailed;
      }
      for (int f = 0; f < faces; ++f) {
        std::string body;
        int loops = 0;
        // j counts loops within face f until kRegionNoLoop.
        for (int j = 0;; ++j) {
          std::unique_ptr<double*[]> pts;
          const int n = region->loopPoints(f, j, &pts);
          if (n < 0) {
            put(out, text);
            return kGeoFailed;
          }
          if (n == kRegionNoLoop) break;
          ++loops;
          // A loop of n points is written as n - 1 segments, each joining point s to point s + 1.
          body += "    oContour[" + std::to_string(j) + "]( nco[" + std::to_string(n - 1) + "] )\n    {\n";
          for (int s = 0; s + 1 < n; ++s) {
            double a[2], b[2];
            // Side mask 0 again, the same mapping writtenLoops applies.
            if (spanToKnotParameters(pts[static_cast<std::size_t>(s)], 0, a, nullptr) != kGeoOk ||
                spanToKnotParameters(pts[static_cast<std::size_t>(s + 1)], 0, b, nullptr) != kGeoOk) {
              put(out, text);
              return kGeoFailed;
            }
            body += "      oL( x[" + fixed(a[0], kTrimDecimals) + "/" + fixed(b[0], kTrimDecimals) + "] y[" +
                    fixed(a[1], kTrimDecimals) + "/" + fixed(b[1], kTrimDecimals) + "] )\n";
          }
          body += "    }\n";
        }
        // A face without loops writes nothing, but its index is still consumed, so oTrim indices
        // can skip it.
        if (loops == 0) continue;
        text += "  oTrim[" + std::to_string(f) + "]\n  (\n    type[surface]\n    nco[" + std::to_string(loops) +
                "]\n  )\n  {\n" + body + "  }\n";
      }
    }
    text += "}\n";
  } catch (const std::bad_alloc&) {
    // The text built before the allocation failure is still written.
    put(out, text);
    return kGeoFailed;
  }
  // The whole object goes out in one write at the end; the result counts the extended control
  // points, U * V.
  if (!put(out, text)) return kGeoFailed;
  return U * V;
}

int kx_SD3_nrb::writeUntrimmed(std::FILE* out) {
  // Detached so write sees no region, then reattached even when the write fails.
  RegionHandle* region = detachTrimRegion();
  const int r = write(out);
  attachTrimRegion(region);
  return r;
}

namespace {

int writeWithHeader(const char* name, kx_SD3_nrb& surface, bool untrimmed) {
  std::FILE* f = name ? std::fopen(name, "w") : nullptr;
  if (!f) return kGeoFailed;
  // The header's write status is not checked; only the object write and fclose decide the result.
  put(f, std::string(kTqdTitleLine) + "\ntQD-Version: 1.0\nGeometry\nTQD Writing Library\n\n\nvprecision(8)\n\n\n");
  const int r = untrimmed ? surface.writeUntrimmed(f) : surface.write(f);
  // A failed fclose turns any result into -1.
  const bool closed = std::fclose(f) == 0;
  return closed ? r : -1;
}

}  // namespace

int kx_SD3_nrb::writeFile(const char* name) { return writeWithHeader(name, *this, false); }

int kx_SD3_nrb::writeFileUntrimmed(const char* name) { return writeWithHeader(name, *this, true); }

}  // namespace kx
