#include "collision/lift_candidates.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "geom/task_split.h"
#include "geom/tolerances.h"

namespace kx {

namespace {

// About this many facets share a cell in plan.
constexpr double kFacetsPerCell = 4.0;
constexpr int kMaxCellsPerSide = 4096;
// The plan cells are split into layers of about their width in height, as many as keep the cells at
// most this many per facet: walls and blades standing over one cell in plan then fill many layers of
// it, and a lift takes only the layers its reach can meet.
constexpr double kCellsPerFacet = 4.0;
constexpr int kMaxLayers = 4096;
// A facet over more cells than this sits in no cell: every search takes it.
constexpr std::int64_t kMaxCellsPerFacet = 64;
// Widening of the search window beyond the lift's own, for the rounding of its corners.
constexpr double kWindowMargin = 1e-6;

std::int32_t facetCountOf(const FacetModel* model) {
  if (model->kind == kFacetModelTriangles) return model->mesh ? model->mesh->count : 0;
  return model->quads ? model->quadCount : 0;
}

// The cell of a coordinate, clamped to the grid; the same rounding for facets and windows keeps every
// overlap inside the cells both cover.
// How far beyond the reach a cell may lie from the plan of the axis line and still be searched: far above
// the rounding of the cell corners and the line's direction.
constexpr double kAxisBandMargin = 1e-3;
// Below this plan component of the band's normal the band runs nearly along the rows: each row is
// searched whole (the test per cell still applies).
constexpr double kSteepBand = 1e-3;

// The plan of the lift's axis line widened by the reach: a facet within the reach of the line in space
// lies, in plan, within the reach of the line's plan, so a cell wholly outside that band holds no facet
// the cutter can touch that another searched cell does not hold as well. A nearly vertical axis makes the
// band a disc about p. Border cells also hold the facets beyond the grid: they are always searched.
struct AxisBand {
  double p[2];
  double n[2] = {0.0, 0.0};  // unit normal of the line's plan; zero for a disc
  double reach;

  AxisBand(const double* point, const double* axis, double r) : p{point[0], point[1]}, reach(r) {
    const double len = std::hypot(axis[0], axis[1]);
    if (len > kGeomTol) {
      n[0] = -axis[1] / len;
      n[1] = axis[0] / len;
    }
  }

  bool misses(const LiftCandidateIndex& index, int x, int y) const {
    if (x == 0 || y == 0 || x == index.columns - 1 || y == index.rows - 1) return false;
    const double x0 = index.origin[0] + index.cell * x, y0 = index.origin[1] + index.cell * y;
    const double x1 = x0 + index.cell, y1 = y0 + index.cell;
    if (n[0] == 0.0 && n[1] == 0.0) {
      const double dx = std::max({x0 - p[0], 0.0, p[0] - x1}), dy = std::max({y0 - p[1], 0.0, p[1] - y1});
      return dx * dx + dy * dy > reach * reach;
    }
    double lo = 0.0, hi = 0.0;
    bool first = true;
    for (const double cx : {x0, x1})
      for (const double cy : {y0, y1}) {
        const double s = n[0] * (cx - p[0]) + n[1] * (cy - p[1]);
        lo = first ? s : std::min(lo, s);
        hi = first ? s : std::max(hi, s);
        first = false;
      }
    return lo > reach || hi < -reach;
  }

  // The columns of row y, within c0 .. c1, that can hold a cell the band does not miss, widened by a
  // cell for the rounding; border columns are visited apart. The whole span where the band runs nearly
  // along the rows.
  void columnSpan(const LiftCandidateIndex& index, int y, int c0, int c1, int* a, int* b) const {
    *a = c0;
    *b = c1;
    if (std::fabs(n[0]) < kSteepBand || y == 0 || y == index.rows - 1) return;
    const double y0 = index.origin[1] + index.cell * y, y1 = y0 + index.cell;
    double lo = 0.0, hi = 0.0;
    bool first = true;
    for (const double s : {-reach, reach})
      for (const double cy : {y0, y1}) {
        const double x = p[0] + (s - n[1] * (cy - p[1])) / n[0];
        lo = first ? x : std::min(lo, x);
        hi = first ? x : std::max(hi, x);
        first = false;
      }
    const double from = std::floor((lo - index.origin[0]) / index.cell) - 1.0;
    const double to = std::floor((hi - index.origin[0]) / index.cell) + 1.0;
    *a = static_cast<int>(std::clamp(from, static_cast<double>(c0), static_cast<double>(c1) + 1.0));
    *b = static_cast<int>(std::clamp(to, static_cast<double>(c0) - 1.0, static_cast<double>(c1)));
  }
};

// Indexes of at least this many facets are built by tasks.
constexpr std::int32_t kParallelFacets = 8192;
int cellOf(double v, double origin, double cell, int count) {
  const double c = std::floor((v - origin) / cell);
  return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(count - 1)));
}

// The height reach of the lift's axis line over one plan cell: a facet point within the reach of the line
// lies, in plan, within the reach of the line's plan point, so that point runs over the cell widened by the
// reach; the point's height on that stretch, widened by the reach, bounds the facet point's height. Border
// cells (holding the facets beyond the grid), a nearly vertical axis or a stretch that cannot be bounded
// take every layer.
struct HeightReach {
  double p[3];
  double a[3];
  double reach;

  HeightReach(const double* point, const double* axis, double r)
      : p{point[0], point[1], point[2]}, a{axis[0], axis[1], axis[2]}, reach(r) {}

  void layerSpan(const LiftCandidateIndex& index, int x, int y, int* l0, int* l1) const {
    *l0 = 0;
    *l1 = index.layers - 1;
    if (index.layers == 1 || x == 0 || y == 0 || x == index.columns - 1 || y == index.rows - 1) return;
    const double lo[2] = {index.origin[0] + index.cell * x - reach, index.origin[1] + index.cell * y - reach};
    const double hi[2] = {lo[0] + index.cell + 2.0 * reach, lo[1] + index.cell + 2.0 * reach};
    double t0 = -std::numeric_limits<double>::infinity(), t1 = std::numeric_limits<double>::infinity();
    for (int c = 0; c < 2; ++c) {
      // Nearly parallel to this side: the side bounds nothing.
      if (std::fabs(a[c]) < kSteepBand) continue;
      double u = (lo[c] - p[c]) / a[c], v = (hi[c] - p[c]) / a[c];
      if (u > v) std::swap(u, v);
      t0 = std::max(t0, u);
      t1 = std::min(t1, v);
    }
    if (!(t0 <= t1) || !std::isfinite(t0) || !std::isfinite(t1)) return;
    const double za = p[2] + a[2] * t0, zb = p[2] + a[2] * t1;
    const double zlo = std::min(za, zb) - reach, zhi = std::max(za, zb) + reach;
    if (!std::isfinite(zlo) || !std::isfinite(zhi)) return;
    *l0 = cellOf(zlo, index.zOrigin, index.layerHeight, index.layers);
    *l1 = cellOf(zhi, index.zOrigin, index.layerHeight, index.layers);
  }
};

bool finiteBox(const double* mn, const double* mx) {
  return std::isfinite(mn[0]) && std::isfinite(mn[1]) && std::isfinite(mx[0]) && std::isfinite(mx[1]);
}

void mark(std::vector<std::uint64_t>& marks, std::int32_t i, std::int32_t& lo, std::int32_t& hi) {
  const std::int32_t w = i >> 6;
  marks[static_cast<std::size_t>(w)] |= std::uint64_t{1} << (i & 63);
  lo = std::min(lo, w);
  hi = std::max(hi, w);
}

}  // namespace

int liftCandidateIndexBuild(LiftCandidateIndex* index, const FacetModel* model) {
  if (!index) return 0;
  *index = LiftCandidateIndex{};
  if (!model || !model->facetMin || !model->facetMax) return 0;
  const std::int32_t n = facetCountOf(model);
  if (n < 1) return 0;
  const double* fmin = model->facetMin;
  const double* fmax = model->facetMax;
  try {
    // The box of the facets with finite boxes: each chunk's, met in chunk order as one pass meets them.
    const int chunks = taskPieces(n, kParallelFacets);
    auto chunkFirst = [&](int k) { return static_cast<std::int32_t>(std::int64_t{n} * k / chunks); };
    struct ChunkBox {
      double lo[3], hi[3];
      bool any = false;
    };
    std::vector<ChunkBox> chunkBoxes(static_cast<std::size_t>(chunks));
    forEachTask(chunks, [&](int k) {
      // Filled here, then stored: the chunks' boxes share cache lines.
      ChunkBox b;
      for (std::int32_t i = chunkFirst(k); i < chunkFirst(k + 1); ++i) {
        const double* mn = fmin + 3 * i;
        const double* mx = fmax + 3 * i;
        if (!finiteBox(mn, mx) || !std::isfinite(mn[2]) || !std::isfinite(mx[2])) continue;
        for (int c = 0; c < 3; ++c) {
          b.lo[c] = b.any ? std::min(b.lo[c], mn[c]) : mn[c];
          b.hi[c] = b.any ? std::max(b.hi[c], mx[c]) : mx[c];
        }
        b.any = true;
      }
      chunkBoxes[static_cast<std::size_t>(k)] = b;
    });
    double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0};
    bool any = false;
    for (const ChunkBox& b : chunkBoxes) {
      if (!b.any) continue;
      for (int c = 0; c < 3; ++c) {
        lo[c] = any ? std::min(lo[c], b.lo[c]) : b.lo[c];
        hi[c] = any ? std::max(hi[c], b.hi[c]) : b.hi[c];
      }
      any = true;
    }
    const double w = std::max(hi[0] - lo[0], 0.0), h = std::max(hi[1] - lo[1], 0.0);
    const double scale = 1.0 + std::max({std::fabs(lo[0]), std::fabs(lo[1]), std::fabs(hi[0]), std::fabs(hi[1])});
    double cell = std::sqrt(w * h * kFacetsPerCell / n);
    cell = std::max({cell, w / (kMaxCellsPerSide - 1), h / (kMaxCellsPerSide - 1), 1e-9 * scale});
    index->origin[0] = lo[0];
    index->origin[1] = lo[1];
    index->cell = cell;
    index->columns = std::min(kMaxCellsPerSide, static_cast<int>(w / cell) + 1);
    index->rows = std::min(kMaxCellsPerSide, static_cast<int>(h / cell) + 1);
    const double depth = std::max(hi[2] - lo[2], 0.0);
    const double plan = static_cast<double>(index->columns) * static_cast<double>(index->rows);
    const double most = std::clamp(std::floor(kCellsPerFacet * n / plan), 1.0, static_cast<double>(kMaxLayers));
    index->layers = static_cast<int>(std::clamp(std::ceil(depth / cell), 1.0, most));
    index->zOrigin = lo[2];
    index->layerHeight = std::max(depth / index->layers, 1e-9 * (scale + std::fabs(lo[2]) + std::fabs(hi[2])));

    // Cell ranges of a facet: false when it belongs to no cell (a box that is not finite, or too wide).
    auto rangeOf = [&](std::int32_t i, int r[6]) {
      const double* mn = fmin + 3 * i;
      const double* mx = fmax + 3 * i;
      if (std::isnan(mn[0]) || std::isnan(mn[1]) || std::isnan(mx[0]) || std::isnan(mx[1])) return false;
      if (!std::isfinite(mn[2]) || !std::isfinite(mx[2])) return false;
      r[0] = cellOf(mn[0], index->origin[0], cell, index->columns);
      r[1] = cellOf(mx[0], index->origin[0], cell, index->columns);
      r[2] = cellOf(mn[1], index->origin[1], cell, index->rows);
      r[3] = cellOf(mx[1], index->origin[1], cell, index->rows);
      r[4] = cellOf(mn[2], index->zOrigin, index->layerHeight, index->layers);
      r[5] = cellOf(mx[2], index->zOrigin, index->layerHeight, index->layers);
      return static_cast<std::int64_t>(r[1] - r[0] + 1) * (r[3] - r[2] + 1) * (r[5] - r[4] + 1) <= kMaxCellsPerFacet;
    };
    const std::size_t layers = static_cast<std::size_t>(index->layers);
    const std::size_t rowCells = static_cast<std::size_t>(index->columns) * layers;
    auto cellAt = [&](int x, int y, int l) {
      return static_cast<std::size_t>(y) * rowCells + static_cast<std::size_t>(x) * layers +
             static_cast<std::size_t>(l);
    };
    const std::size_t cells = static_cast<std::size_t>(index->rows) * rowCells;
    // Every facet's cell ranges first (x, x, y, y, layer, layer; kNoCells for a facet in no cell), with the
    // facets over each band of rows listed per band, ascending; then each band counts and fills the cells of
    // its own rows (consecutive in the list) from its own facets.
    constexpr std::int16_t kNoCells = -1;
    std::vector<std::array<std::int16_t, 6>> ranges(static_cast<std::size_t>(n));
    const int rows = index->rows;
    const int bands = std::min(chunks, rows);
    // Per chunk, the cells its facets cover in each row, as steps at a facet's first row and past its last:
    // the bands are cut where these weights, with the rows' own cells, sum to equal shares. A blade standing
    // over a few rows would otherwise leave most of the work to one band.
    const std::size_t weightStride = static_cast<std::size_t>(rows) + 1;
    std::vector<std::int64_t> rowSteps(weightStride * static_cast<std::size_t>(chunks));
    // Each chunk's on cache lines of its own: the chunks count side by side.
    constexpr std::size_t kLineWords = 64 / sizeof(std::int64_t);
    const std::size_t stride =
        (static_cast<std::size_t>(bands) + kLineWords - 1) / kLineWords * kLineWords + kLineWords;
    // Per band and chunk: first the count of the chunk's facets over the band, then their place in the lists.
    std::vector<std::int64_t> bandPlace(stride * static_cast<std::size_t>(chunks));
    auto placeOf = [&](int band, int k) -> std::int64_t& {
      return bandPlace[static_cast<std::size_t>(k) * stride + static_cast<std::size_t>(band)];
    };
    // A NaN box in plan overlaps no window; a wide or infinite one, or one of no finite height, is taken
    // by every search.
    auto isWide = [&](std::int32_t i) {
      const double* mn = fmin + 3 * i;
      const double* mx = fmax + 3 * i;
      return !std::isnan(mn[0]) && !std::isnan(mn[1]) && !std::isnan(mx[0]) && !std::isnan(mx[1]);
    };
    // Per chunk, its wide facets: counted here, listed after only from the chunks that have any.
    std::vector<std::int64_t> chunkWide(static_cast<std::size_t>(chunks));
    forEachTask(chunks, [&](int k) {
      std::int64_t* const steps = rowSteps.data() + weightStride * static_cast<std::size_t>(k);
      std::int64_t wide = 0;
      for (std::int32_t i = chunkFirst(k); i < chunkFirst(k + 1); ++i) {
        int r[6];
        std::array<std::int16_t, 6>& out = ranges[static_cast<std::size_t>(i)];
        if (!rangeOf(i, r)) {
          out[0] = kNoCells;
          if (isWide(i)) ++wide;
          continue;
        }
        for (int c = 0; c < 6; ++c) out[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(r[c]);
        const std::int64_t rowCellsOfFacet = std::int64_t{r[1] - r[0] + 1} * (r[5] - r[4] + 1);
        steps[r[2]] += rowCellsOfFacet;
        steps[r[3] + 1] -= rowCellsOfFacet;
      }
      chunkWide[static_cast<std::size_t>(k)] = wide;
    });
    // Band b covers rows bandRow[b] .. bandRow[b + 1] - 1, at least one each.
    std::vector<int> bandRow(static_cast<std::size_t>(bands) + 1);
    {
      // upTo[y]: the weight of the rows before y.
      std::vector<std::int64_t> upTo(static_cast<std::size_t>(rows) + 1);
      for (int y = 0; y < rows; ++y) {
        std::int64_t weight = static_cast<std::int64_t>(rowCells);
        for (int k = 0; k < chunks; ++k) {
          std::int64_t* const steps = rowSteps.data() + weightStride * static_cast<std::size_t>(k);
          if (y > 0) steps[y] += steps[y - 1];
          weight += steps[y];
        }
        upTo[static_cast<std::size_t>(y) + 1] = upTo[static_cast<std::size_t>(y)] + weight;
      }
      const double total = static_cast<double>(upTo[static_cast<std::size_t>(rows)]);
      for (int band = 1; band < bands; ++band) {
        const auto share = static_cast<std::int64_t>(total * band / bands);
        const int y = static_cast<int>(std::lower_bound(upTo.begin(), upTo.end(), share) - upTo.begin());
        bandRow[static_cast<std::size_t>(band)] =
            std::clamp(y, bandRow[static_cast<std::size_t>(band) - 1] + 1, rows - (bands - band));
      }
      bandRow[static_cast<std::size_t>(bands)] = rows;
    }
    auto bandFirstRow = [&](int band) { return bandRow[static_cast<std::size_t>(band)]; };
    std::vector<std::int32_t> bandOfRow(static_cast<std::size_t>(rows));
    for (int band = 0; band < bands; ++band)
      for (int y = bandFirstRow(band); y < bandFirstRow(band + 1); ++y) bandOfRow[static_cast<std::size_t>(y)] = band;
    // visit(band) for each band the rows of facet i's ranges meet.
    auto forFacetBands = [&](const std::array<std::int16_t, 6>& r, auto visit) {
      const int b1 = bandOfRow[static_cast<std::size_t>(r[3])];
      for (int band = bandOfRow[static_cast<std::size_t>(r[2])]; band <= b1; ++band) visit(band);
    };
    forEachTask(chunks, [&](int k) {
      for (std::int32_t i = chunkFirst(k); i < chunkFirst(k + 1); ++i) {
        const std::array<std::int16_t, 6>& r = ranges[static_cast<std::size_t>(i)];
        if (r[0] != kNoCells) forFacetBands(r, [&](int band) { ++placeOf(band, k); });
      }
    });
    std::vector<std::int64_t> bandStart(static_cast<std::size_t>(bands) + 1);
    std::int64_t listed = 0;
    for (int band = 0; band < bands; ++band) {
      bandStart[static_cast<std::size_t>(band)] = listed;
      for (int k = 0; k < chunks; ++k) {
        const std::int64_t count = placeOf(band, k);
        placeOf(band, k) = listed;
        listed += count;
      }
    }
    bandStart[static_cast<std::size_t>(bands)] = listed;
    std::vector<std::int32_t> bandFacets(static_cast<std::size_t>(listed));
    forEachTask(chunks, [&](int k) {
      for (std::int32_t i = chunkFirst(k); i < chunkFirst(k + 1); ++i) {
        const std::array<std::int16_t, 6>& r = ranges[static_cast<std::size_t>(i)];
        if (r[0] != kNoCells)
          forFacetBands(r, [&](int band) { bandFacets[static_cast<std::size_t>(placeOf(band, k)++)] = i; });
      }
    });
    // visit(c) for every cell c of the band's rows that facet i covers.
    auto visitCells = [&](int band, std::int32_t i, auto visit) {
      const std::array<std::int16_t, 6>& r = ranges[static_cast<std::size_t>(i)];
      const int ya = std::max<int>(r[2], bandFirstRow(band)), yb = std::min<int>(r[3], bandFirstRow(band + 1) - 1);
      for (int y = ya; y <= yb; ++y)
        for (int x = r[0]; x <= r[1]; ++x)
          for (int l = r[4]; l <= r[5]; ++l) visit(cellAt(x, y, l));
    };
    auto bandCells = [&](int band) {
      return std::pair<std::size_t, std::size_t>{static_cast<std::size_t>(bandFirstRow(band)) * rowCells,
                                                 static_cast<std::size_t>(bandFirstRow(band + 1)) * rowCells};
    };
    // Counts, then each band's running sums: a cell's entry ends its list within the band's. Each band
    // clears its own cells.
    index->cellStart.resize(cells + 1);
    UnsetIndices& cellStart = index->cellStart;
    std::vector<std::int64_t> bandTotal(static_cast<std::size_t>(bands) + 1, 0);
    forEachTask(bands, [&](int band) {
      {
        const auto [c0, c1] = bandCells(band);
        std::fill(cellStart.begin() + static_cast<std::ptrdiff_t>(c0),
                  cellStart.begin() + static_cast<std::ptrdiff_t>(c1), 0);
      }
      for (std::int64_t f = bandStart[static_cast<std::size_t>(band)];
           f < bandStart[static_cast<std::size_t>(band) + 1]; ++f)
        visitCells(band, bandFacets[static_cast<std::size_t>(f)], [&](std::size_t c) { ++cellStart[c]; });
      const auto [c0, c1] = bandCells(band);
      std::int32_t sum = 0;
      for (std::size_t c = c0; c < c1; ++c) sum = cellStart[c] += sum;
      bandTotal[static_cast<std::size_t>(band) + 1] = sum;
    });
    for (int band = 0; band < bands; ++band)
      bandTotal[static_cast<std::size_t>(band) + 1] += bandTotal[static_cast<std::size_t>(band)];
    const std::int64_t total = bandTotal[static_cast<std::size_t>(bands)];
    index->items.resize(static_cast<std::size_t>(total));
    // Each band moves its ends by the bands before it, then takes its facets descending, each into the
    // place before its cell's end: every cell lists them ascending, and its entry ends at its start.
    forEachTask(bands, [&](int band) {
      const auto [c0, c1] = bandCells(band);
      const auto before = static_cast<std::int32_t>(bandTotal[static_cast<std::size_t>(band)]);
      for (std::size_t c = c0; c < c1; ++c) cellStart[c] += before;
      for (std::int64_t f = bandStart[static_cast<std::size_t>(band) + 1];
           f-- > bandStart[static_cast<std::size_t>(band)];) {
        const std::int32_t i = bandFacets[static_cast<std::size_t>(f)];
        visitCells(band, i, [&](std::size_t c) { index->items[static_cast<std::size_t>(--cellStart[c])] = i; });
      }
    });
    cellStart[cells] = static_cast<std::int32_t>(total);
    for (int k = 0; k < chunks; ++k) {
      if (chunkWide[static_cast<std::size_t>(k)] == 0) continue;
      for (std::int32_t i = chunkFirst(k); i < chunkFirst(k + 1); ++i)
        if (ranges[static_cast<std::size_t>(i)][0] == kNoCells && isWide(i)) index->wide.push_back(i);
    }
    // The first lowest top before each facet: each chunk's own first lowest, then each chunk's scan from the
    // lowest of the chunks before it.
    index->stopBefore.resize(static_cast<std::size_t>(n));
    auto lower = [&](std::int32_t lowest, std::int32_t i) {
      const double top = fmax[3 * i + 2];
      return !std::isnan(top) && (lowest < 0 || top < fmax[3 * lowest + 2]) ? i : lowest;
    };
    std::vector<std::int32_t> chunkLowest(static_cast<std::size_t>(chunks), -1);
    forEachTask(chunks, [&](int k) {
      std::int32_t lowest = -1;
      for (std::int32_t i = chunkFirst(k); i < chunkFirst(k + 1); ++i) lowest = lower(lowest, i);
      chunkLowest[static_cast<std::size_t>(k)] = lowest;
    });
    std::int32_t lowestBefore = -1;
    for (std::int32_t& l : chunkLowest) {
      const std::int32_t own = l;
      l = lowestBefore;
      if (own >= 0) lowestBefore = lower(lowestBefore, own);
    }
    forEachTask(chunks, [&](int k) {
      std::int32_t lowest = chunkLowest[static_cast<std::size_t>(k)];
      for (std::int32_t i = chunkFirst(k); i < chunkFirst(k + 1); ++i) {
        index->stopBefore[static_cast<std::size_t>(i)] = lowest;
        lowest = lower(lowest, i);
      }
    });
  } catch (const std::bad_alloc&) {
    *index = LiftCandidateIndex{};
    return 0;
  }
  index->facets = n;
  return 1;
}

bool liftCandidatesGather(const LiftCandidateIndex& index, const double* p, const double* axis, double startDistance,
                          double reach, LiftCandidateScratch* scratch) {
  if (index.facets < 1 || !scratch) return false;
  const double b[2] = {p[0] + startDistance * axis[0], p[1] + startDistance * axis[1]};
  const double r = std::max(reach, 0.0);
  const double margin =
      kWindowMargin * (1.0 + std::fabs(p[0]) + std::fabs(p[1]) + std::fabs(b[0]) + std::fabs(b[1]) + r);
  const double lo[2] = {std::min(p[0], b[0]) - r - margin, std::min(p[1], b[1]) - r - margin};
  const double hi[2] = {std::max(p[0], b[0]) + r + margin, std::max(p[1], b[1]) + r + margin};
  if (!std::isfinite(lo[0]) || !std::isfinite(lo[1]) || !std::isfinite(hi[0]) || !std::isfinite(hi[1])) return false;
  try {
    std::vector<std::uint64_t>& marks = scratch->marks;
    const std::size_t words = (static_cast<std::size_t>(index.facets) + 63) / 64;
    if (marks.size() != words) marks.assign(words, 0);
    scratch->list.clear();
    std::int32_t wlo = static_cast<std::int32_t>(words), whi = -1;
    auto take = [&](std::int32_t i) {
      mark(marks, i, wlo, whi);
      const std::int32_t s = index.stopBefore[static_cast<std::size_t>(i)];
      if (s >= 0) mark(marks, s, wlo, whi);
    };
    const int c0 = cellOf(lo[0], index.origin[0], index.cell, index.columns);
    const int c1 = cellOf(hi[0], index.origin[0], index.cell, index.columns);
    const int r0 = cellOf(lo[1], index.origin[1], index.cell, index.rows);
    const int r1 = cellOf(hi[1], index.origin[1], index.cell, index.rows);
    const AxisBand band(p, axis, r + margin + kAxisBandMargin);
    const HeightReach height(p, axis, r + margin + kAxisBandMargin);
    const std::size_t layers = static_cast<std::size_t>(index.layers);
    for (int y = r0; y <= r1; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(index.columns);
      auto takeCell = [&](int x) {
        if (band.misses(index, x, y)) return;
        int l0 = 0, l1 = 0;
        height.layerSpan(index, x, y, &l0, &l1);
        if (l0 > l1) return;
        // The layers of a plan cell follow each other in the list.
        const std::size_t column = (row + static_cast<std::size_t>(x)) * layers;
        const std::int32_t end = index.cellStart[column + static_cast<std::size_t>(l1) + 1];
        for (std::int32_t k = index.cellStart[column + static_cast<std::size_t>(l0)]; k < end; ++k)
          take(index.items[static_cast<std::size_t>(k)]);
      };
      int from = c0, to = c1;
      band.columnSpan(index, y, c0, c1, &from, &to);
      for (int x = from; x <= to; ++x) takeCell(x);
      const int last = index.columns - 1;
      auto outside = [&](int x) { return x < from || x > to; };
      if (c0 == 0 && outside(0)) takeCell(0);
      if (c1 == last && last > 0 && outside(last)) takeCell(last);
    }
    for (std::int32_t i : index.wide) take(i);
    for (std::int32_t w = wlo; w <= whi; ++w) {
      std::uint64_t bits = marks[static_cast<std::size_t>(w)];
      marks[static_cast<std::size_t>(w)] = 0;
      while (bits) {
        scratch->list.push_back(w * 64 + std::countr_zero(bits));
        bits &= bits - 1;
      }
    }
  } catch (const std::bad_alloc&) {
    scratch->marks.clear();
    return false;
  }
  return true;
}

}  // namespace kx
