/*
 * Builds tool-component outlines as point chains that outlineThrough turns into segments: holder
 * and head from two sections each of the tool description, shank and cutter from radius, tip,
 * chamfer and shaft values, and arbitrary ones from a contour file. Shank steps can be put in
 * front of an existing outline, either as holder-kind steps or as a full shank cylinder. Both ways
 * go through putInFront, which builds a new record and swaps it into the caller's. The
 * process-wide CutterOutlineOverride returned by cutterOutlineOverride, when set, replaces the
 * cutter radius, forces a shank outline and raises the cutter outline. Functions taking a status
 * pointer report kOutlineNone, kOutlineBuilt or kOutlineFailed through it.
 */
#include "collision/tool_profile_builders.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "collision/tool_contour_reader.h"
#include "geom/mirror_transform.h"
#include "geom/profile.h"
#include "geom/tolerances.h"
#include "settings/cycle_parameters.h"

namespace kx {

namespace {

// Room of the outlines built from the tool description.
constexpr int kBuilderCapacity = 20;
// Spare room of a record built by putInFront when the joined segments exceed the back's capacity.
constexpr int kPrependSpare = 10;
// The cutter must stay this far inside the shank for a shank outline.
constexpr double kShankMargin = 0.001;
constexpr int kContourMirrorFlag = 5;

struct P2 {
  double x, y;
};

double degToRad(double a) { return a * kPi / 180.0; }

// Accepts a null status, so every builder can report unconditionally.
void setStatus(int* status, int value) {
  if (status) *status = value;
}

// Appends the chain through the points; false when memory runs out.
bool appendChain(ToolProfile2D* p, const P2* pts, int n, std::uint16_t kind) {
  // n points make n - 1 segments; fewer than two points give an empty chain.
  for (int i = 1; i < n; ++i) {
    const double seg[4] = {pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y};
    if (toolProfileAppendSegment(p, seg, kind) != 1) return false;
  }
  return true;
}

ToolProfile2D* outlineThrough(const P2* pts, int n, std::uint16_t kind) {
  ToolProfilePtr p(toolProfileCreate(kBuilderCapacity));
  if (!p || !appendChain(p.get(), pts, n, kind)) return nullptr;
  return p.release();
}

// A bottom face at height `bottom` out to d1 / 2, a cone or step to d2 / 2 at h1, a cylinder up to h2.
ToolProfile2D* bottomStepCylinder(double bottom, double d1, double d2, double h1, double h2, std::uint16_t kind) {
  const P2 pts[] = {{0.0, bottom}, {d1 / 2.0, bottom}, {d2 / 2.0, h1}, {d2 / 2.0, h2}};
  return outlineThrough(pts, 4, kind);
}

double cutterRadius(const ToolDescription* td) {
  const CutterOutlineOverride& o = cutterOutlineOverride();
  return o.diameterSet ? o.diameter / 2.0 : td->radius;
}

// `front` followed by `back`, whose first segment is made to start where `front` ends, into `back`
// (the record stays the caller's). False when memory runs out (back unchanged).
bool putInFront(ToolProfile2D* back, const ToolProfile2D* front) {
  const long long need = static_cast<long long>(back->count) + front->count;
  // Example: a back with 20 slots that needs 25 gets 35; one that needs only 12 keeps 20.
  const long long capacity = need > back->capacity ? need + kPrependSpare : back->capacity;
  if (capacity > INT_MAX) return false;
  ToolProfilePtr joined(toolProfileCreate(static_cast<int>(capacity)));
  if (!joined) return false;
  for (int i = 0; i < front->count + back->count; ++i) {
    Segment2D s = i < front->count ? front->segs[i] : back->segs[i - front->count];
    const std::uint16_t kind = i < front->count ? front->kinds[i] : back->kinds[i - front->count];
    // The first back segment is bent to start at front's last end point, closing any gap between
    // the two.
    if (i == front->count && front->count > 0) {
      s.x1 = front->segs[front->count - 1].x2;
      s.y1 = front->segs[front->count - 1].y2;
    }
    const double seg[4] = {s.x1, s.y1, s.x2, s.y2};
    if (toolProfileAppendSegment(joined.get(), seg, kind) != 1) return false;
  }
  std::swap(*back, *joined);
  return true;
}

// The steps in front of holder when they reach below it, as toolProfilePrependShank says.
ToolProfile2D* stepsInFront(ToolProfile2D* holder, ToolProfilePtr steps) {
  if (!holder) return steps.release();
  // Steps that do not reach at least the tolerance below the holder's lowest point are dropped,
  // and the holder is returned unchanged.
  if (holder->count < 1 || steps->count < 1 || !(steps->box[1] <= holder->box[1] - kGeomTol)) return holder;
  // When memory runs out the result is null, while holder keeps its old segments and stays with
  // the caller.
  return putInFront(holder, steps.get()) ? holder : nullptr;
}

}  // namespace

CutterOutlineOverride& cutterOutlineOverride() {
  // Function-local static: one override shared by every builder in the process.
  static CutterOutlineOverride o;
  return o;
}

ToolProfile2D* holderProfileFromTool(const ToolDescription* td) {
  if (!td) return nullptr;
  return bottomStepCylinder(td->holderStart, td->section1Diameter, td->section2Diameter, td->section1Top,
                            td->section2Top, kProfileKindHolder);
}

ToolProfile2D* headProfileFromTool(const ToolDescription* td) {
  if (!td) return nullptr;
  return bottomStepCylinder(td->section2Top, td->section3Diameter, td->section4Diameter, td->section3Top,
                            td->section4Top, kProfileKindHead);
}

int shankWiderThanCutter(const ToolDescription* td, double a) {
  if (!td) return 0;
  const double r = td->radius;
  double e = 0.0;
  // e is the corner radius left after allowance a: r - a for a ball cutter, cornerRadius - a for a
  // torus, never below 0, and 0 for other kinds.
  if (td->kind == kCutterBall) e = std::max(r - a, 0.0);
  if (td->kind == kCutterTorus) e = std::max(td->cornerRadius - a, 0.0);
  const double alpha = degToRad(td->taperAngle);
  const double top =
      2.0 * (std::cos(alpha) * e + (r - a - e) + std::tan(alpha) * (a + td->tipLength + std::sin(alpha) * e));
  // Example: a flat cutter with no taper, r = 5 and a = 0.5 gives top = 9. A shaft of 10 allows
  // 8.999, so the result is 0; a shaft of 12 gives 1.
  return top <= td->shaftDiameter - 2.0 * a - kShankMargin ? 1 : 0;
}

ToolProfile2D* shankProfileFromTool(const ToolDescription* td, int /*reservedKind*/, double allowance, int* status) {
  setStatus(status, kOutlineNone);
  if (!td) return nullptr;
  const double r = cutterRadius(td);
  const double d = td->shaftDiameter;
  const bool wanted = cutterOutlineOverride().diameterSet ||
                      ((2.0 * r + kGeomTol <= d || td->thickShaft) && shankWiderThanCutter(td, allowance));
  if (!wanted) return nullptr;
  const double l = td->tipLength, t = td->chamferLength;
  P2 pts[3];
  int n = 0;
  // The step from the cutter radius at the tip length is included only when the cutter is narrower
  // than the shank.
  if (r < d / 2.0) pts[n++] = {r, l};
  pts[n++] = {d / 2.0, l + t};
  pts[n++] = {d / 2.0, td->holderStart};
  ToolProfile2D* p = outlineThrough(pts, n, kProfileKindShank);
  setStatus(status, p ? kOutlineBuilt : kOutlineFailed);
  return p;
}

ToolProfile2D* toolProfilePrependShank(ToolProfile2D* holder, const ToolDescription* td, double diameter, int tapered) {
  if (!td) return holder;
  const double g = td->holderStart;
  const double h = holder && holder->count > 0 ? holder->segs[0].y1 : g;
  const double big = td->shaftDiameter;
  // A diameter of about zero means the shaft diameter.
  double d = std::fabs(diameter) < kGeomTol ? big : diameter;
  if (tapered) {
    const double alpha = degToRad(td->taperAngle), c = td->cornerRadius;
    // The taper widens d by its growth over the tip length and corner, less the corner's own
    // inset.
    d = std::tan(alpha) * 2.0 * (std::sin(alpha) * c + td->tipLength) + d - 2.0 * (1.0 - std::cos(alpha)) * c;
  }
  // A tip length at or below minus the tolerance falls back to the radius as the step height.
  const double y0 = td->tipLength <= -kGeomTol ? td->radius : td->tipLength;
  const double y1 = y0 + td->chamferLength;
  ToolProfilePtr steps(toolProfileCreate(kBuilderCapacity));
  if (!steps) return nullptr;
  const bool stepShape = std::fabs(d / 2.0 - big / 2.0) >= kGeomTol || std::fabs(y0 - y1) >= kGeomTol;
  // Both heights are clamped to the holder start h, so the steps never rise above it; a segment
  // clamped flat into a point is skipped by the append.
  if (stepShape && std::fabs(y0 - h) >= kGeomTol) {
    const double seg[4] = {d / 2.0, std::min(y0, h), big / 2.0, std::min(y1, h)};
    if (toolProfileAppendSegment(steps.get(), seg, kProfileKindHolder) != 1) return nullptr;
  }
  if (std::fabs(y1 - h) >= kGeomTol) {
    // Example: d = shaft = 10, no chamfer, tip 30 and holder start 50 give only (5,30)→(5,50).
    const double seg[4] = {big / 2.0, y1, big / 2.0, std::min(h, g)};
    if (toolProfileAppendSegment(steps.get(), seg, kProfileKindHolder) != 1) return nullptr;
  }
  return stepsInFront(holder, std::move(steps));
}

ToolProfile2D* toolProfileFromContourFile(const char* file, const char* name, double readTol, double baseHeight,
                                          std::uint16_t kind, int* status) {
  setStatus(status, kOutlineFailed);
  // Outlines are taken as drawn: the mirror's contour flag must not reverse them.
  const std::uint8_t savedFlag = mirrorFlag(kContourMirrorFlag);
  // The flag is restored right after the read, whether or not the read succeeded.
  mirrorSetFlag(kContourMirrorFlag, 0);
  int readStatus = kToolContoursFailed;
  ProfilePtr list(readToolContours(file, readTol, 0, &readStatus));
  mirrorSetFlag(kContourMirrorFlag, savedFlag);
  // From here on, status reads kOutlineNone until an outline is built.
  if (readStatus == kToolContoursFailed) return nullptr;
  setStatus(status, kOutlineNone);
  Profile* c = list.get();
  while (c && (!name || std::strcmp(c->fileName, name) != 0)) c = c->next;
  if (!c || c->count < 1) return nullptr;

  const double unit = unitFactor();
  const int n = c->count;
  std::vector<P2> pts;
  try {
    pts.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    setStatus(status, kOutlineFailed);
    return nullptr;
  }
  for (int i = 0; i < n; ++i) pts[i] = {c->points[i][0] * unit, c->points[i][1] * unit};
  // The shift puts the first point at baseHeight. Example: baseHeight 10 and a first y of 0 raise
  // every point by 10.
  const double dy = baseHeight - c->points[0][1] * unit;  // pts[0].y
  for (P2& q : pts) {
    q.y += dy;
    // The distance from the axis: a contour may be drawn on either side of it.
    q.x = std::fabs(q.x);
  }
  // Monotone outwards and upwards, so that every outline point shadows those below it.
  for (int i = 1; i < n; ++i) {
    // Example: (2,0), (1,3), (4,2) become (2,0), (2,3), (4,3). Repeated points left by the
    // clamping give degenerate segments, which the append skips.
    pts[i].x = std::max(pts[i].x, pts[i - 1].x);
    pts[i].y = std::max(pts[i].y, pts[i - 1].y);
  }

  // Two extra slots hold the foot and the top segments to the axis.
  const long long capacity = static_cast<long long>(n) + 2;
  ToolProfilePtr p(capacity > INT_MAX ? nullptr : toolProfileCreate(static_cast<int>(capacity)));
  if (!p) {
    setStatus(status, kOutlineFailed);
    return nullptr;
  }
  bool ok = true;
  // The foot runs from the axis at the first point's height.
  if (pts[0].x >= kGeomTol) {
    const P2 foot[2] = {{0.0, pts[0].y}, pts[0]};
    ok = appendChain(p.get(), foot, 2, kind);
  }
  ok = ok && appendChain(p.get(), pts.data(), n, kind);
  if (ok && pts[n - 1].x >= kGeomTol) {
    const P2 top[2] = {pts[n - 1], {0.0, pts[n - 1].y}};
    ok = appendChain(p.get(), top, 2, kind);
  }
  if (!ok) {
    setStatus(status, kOutlineFailed);
    return nullptr;
  }
  // Clamping often leaves runs of collinear segments; merging them keeps the outline short.
  toolProfileMergeCollinear(p.get());
  setStatus(status, kOutlineBuilt);
  return p.release();
}

ToolProfile2D* toolProfilePrependShankCylinder(ToolProfile2D* outline, const ToolDescription* td) {
  if (!td) return outline;
  const double r = td->radius, l = td->tipLength, t = td->chamferLength, big = td->shaftDiameter / 2.0;
  // The outline starts with a horizontal run from the axis at height r out to radius r.
  P2 pts[5] = {{0.0, r}, {r, r}};
  int n = 2;
  // Tip and chamfer points are included only when their lengths are nonzero, so at most 5 points
  // are used.
  if (l != 0.0) pts[n++] = {r, l};
  if (t != 0.0) pts[n++] = {big, l + t};
  pts[n++] = {big, td->holderStart};
  ToolProfilePtr steps(outlineThrough(pts, n, kProfileKindShank));
  if (!steps) return nullptr;
  if (!outline) return steps.release();
  // An empty outline is returned as it was, and the steps are freed.
  if (outline->count < 1) return outline;
  return putInFront(outline, steps.get()) ? outline : nullptr;
}

ToolProfile2D* cutterProfileFromTool(const ToolDescription* td, double offset) {
  if (!td) return nullptr;
  const double e = cutterOutlineOverride().extraLength;
  // offset is taken as a diameter amount: each radius shrinks by half of it.
  const double r = cutterRadius(td) - offset / 2.0;
  const double big = td->shaftDiameter / 2.0 - offset / 2.0;
  const double l = td->tipLength, t = td->chamferLength;
  // Every height is raised by the override's extra length.
  const P2 pts[] = {{0.0, e}, {r, e}, {r, l + e}, {big, l + t + e}, {big, td->holderStart + e}};
  return outlineThrough(pts, 5, kProfileKindShank);
}

ToolProfile2D* taperedCutterProfile(const ToolDescription* td, double offset) {
  if (!td) return nullptr;
  const double alpha = degToRad(td->taperAngle);
  // Unlike cutterProfileFromTool, the radius here is the description's own, not the override's.
  const double r = td->radius - offset / 2.0;
  const double big = td->shaftDiameter / 2.0 - offset / 2.0;
  const double l = td->tipLength, t = td->chamferLength;
  // The flank widens by tan(taper) for each unit of tip length. Example: a taper of 0 gives a
  // vertical flank at r.
  const P2 pts[] = {{0.0, 0.0}, {r, 0.0}, {r + std::tan(alpha) * l, l}, {big, l + t}, {big, td->holderStart}};
  return outlineThrough(pts, 5, kProfileKindShank);
}

}  // namespace kx
