#include "fillet/boundary_axes.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "fillet/boundary_quad.h"
#include "fillet/boundary_surface.h"
#include "fillet/section_cut.h"
#include "fillet/section_resample.h"
#include "fillet/section_set.h"
#include "fillet/turn_blend.h"
#include "geom/curve_list.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/path_list.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "settings/cycle_parameters.h"

namespace kx {

namespace {

constexpr int kSectionsComplete = 5;  // sections with a shroud
constexpr int kSectionsHubOnly = 3;
constexpr int kFewestPaths = 3;
// The surfaces' base name, and the first capacity of the list that receives one joined loop.
constexpr const char* kSurfaceFileName = "surf_nrb";
constexpr int kJoinCapacity = 1000;
// Fewest points along a side of the surface net.
constexpr int kFewestSidePoints = 2;

// The loops rebuilt from the set, each at the index its pieces came from; the loops that could not be
// cut copied as they are (value and key kept). Null when memory runs out.
CurveListPtr joinedPaths(const CurveList* paths, const SectionSet* all) {
  CurveListPtr rebuilt(curveListCreate(std::max(paths->capacity, paths->count)));
  PathListPtr work(pathListCreate(kJoinCapacity, true));
  if (!rebuilt || !work) return nullptr;
  const int joined = sectionSetPieceCount(all, 0);
  int j = 0;
  for (int i = 0; i < paths->count; ++i) {
    const PathPointList* path = paths->curves[i].get();
    if (j < joined && all->pieces[0]->keys[j] == i) {
      work->count = 0;
      for (int k = 0; k < kSectionKinds; ++k)
        if (piecesJoin(work.get(), sectionSetPiece(all, k, j)) < 0) return nullptr;
      if (curveListAppendCopy(rebuilt.get(), work.get()) != kCurveListOk) return nullptr;
      ++j;
    } else if (curveListInsertCopy(rebuilt.get(), path, rebuilt->count, paths->values[i], paths->keys[i]) !=
               kCurveListOk) {
      return nullptr;
    }
  }
  return rebuilt;
}

}  // namespace

std::vector<int> boundarySectionIndices(int n, int complete, int entries, int invertStep) {
  std::vector<int> indices;
  if (n < kFewestPaths) return indices;
  int s = complete != 0 ? kSectionsComplete : kSectionsHubOnly;
  s = std::min(s, n - entries);
  if (invertStep != 0 && entries > 0) --s;
  if (s < 2) return indices;
  const int step = (n - 1) / (s - 1);
  const int kept = n - entries;
  for (int k = 0; k < kept + step - 1; k += step) indices.push_back(std::min(k, kept - 1));
  if (entries > 0 && invertStep == 0) indices.push_back(n - 1);
  return indices;
}

int piecesJoin(PathPointList* path, const PathPointList* piece) {
  if (!path || !piece) return -1;
  const bool axes = piece->hasAxes();
  for (int i = 0; i < piece->count; ++i) {
    if (path->count > 0 && vec3Distance(path->point(path->count - 1), piece->point(i)) < kGeomTol) continue;
    const std::uint8_t flag = i == piece->count - 1 ? 1 : 0;
    if (pathListAppend(path, 0.0, piece->point(i), piece->attrs[i], axes ? piece->axis(i) : nullptr, flag) < 0)
      return -1;
  }
  return 1;
}

int boundarySurfaceAxes(CurveList* paths, const PolylineNode* boundaryCurves, const PolylineNode* /*edgeCurves*/,
                        int side, int resample, double chordTol) {
  if (!paths) return -1;
  const CycleParameters& p = cycleParameters();
  // The side pieces of the net would be read past their points below two.
  if (p.ipolLenct < kFewestSidePoints) return -1;
  try {
    const std::vector<int> indices = boundarySectionIndices(paths->count, p.complete, p.entryPathCt, p.invertStep);
    if (indices.empty()) return -1;
    CurveListPtr sections(curveListCreate(static_cast<int>(indices.size())));
    if (!sections) return -1;
    for (const int k : indices)
      if (curveListAppendCopy(sections.get(), paths->curves[k].get()) != kCurveListOk) return -1;

    // Quad, sets and surfaces release themselves on every exit.
    struct {
      BoundaryQuad quad;
      SectionSet sections, all;
      BoundarySurfacePair surfaces;
    } c;
    if (boundaryQuadFromList(&c.quad, boundaryCurves) != 1 || c.quad.flag == 0) return -1;
    const PathPointList* first = sections->curves[0].get();
    if (!first || first->count < 1) return -1;
    boundaryQuadOrder(&c.quad, first, 0, 1);

    sectionSetBuild(&c.sections, sections.get(), &c.quad);
    sections.reset();
    if (c.sections.ok == 0) return -1;
    int counts[kSectionKinds] = {0, 0, 0, 0};
    if (resample != 0 && sectionSetSampleCounts(&c.sections, counts, chordTol) < 0) return -1;
    if (sectionSetResampleSides(&c.sections, p.ipolLenct) < 0) return -1;

    boundarySurfacesBuild(&c.surfaces, &c.sections);
    if (c.surfaces.ok == 0) return -1;
    // The files show the surfaces to the user; the axes do not depend on them, so the run goes on
    // without them, but says so. They are written while the side axes are found on the same surfaces
    // (both only read them); no step between sends a message.
    const auto sayWritten = [](int written) {
      if (written < 0)
        messageNumberText(message_level::kError, kFreeTextMessageId, nullptr,
                          (std::string("* Error: file not written: ") + kSurfaceFileName).c_str());
    };

    // Every loop; those that cannot be cut are left out of the set and kept as they are below.
    sectionSetBuild(&c.all, paths, &c.quad);
    if (!c.all.pieces[0] || (resample != 0 && sectionSetResample(&c.all, counts) < 0)) {
      sayWritten(boundarySurfacesWrite(&c.surfaces, kSurfaceFileName));
      return -1;
    }
    int written = -1;
    const int sided = sideAxesFromSurfaces(&c.all, &c.surfaces, [&] {
      try {
        written = boundarySurfacesWrite(&c.surfaces, kSurfaceFileName);
      } catch (const std::bad_alloc&) {
        // It does not throw; -1 stands.
      }
    });
    sayWritten(written);
    if (sided < 0) return -1;
    // The turns follow the way the levels go round the blade, which the file's parametrisation of the platform
    // decides as much as *CLIMB and the profile's side do; those only speak for a loop without area.
    int dir = loopTurnSense(paths->curves[indices[0]].get());
    if (dir < 0) {
      dir = p.climb != 0 ? 1 : 0;
      if (side < 0) dir = 1 - dir;
    }
    if (turnAxesBlend(&c.all, dir, 0) < 0) return -1;

    CurveListPtr rebuilt = joinedPaths(paths, &c.all);
    if (!rebuilt) return -1;
    std::swap(*paths, *rebuilt);
    return 1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace kx
