// The tool assembly's builders: the obstacle files loaded, the component outlines offset for their
// clearances and revolved, the part check and the fixed obstacle trees built.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "collision/facet_grid.h"
#include "collision/facet_loader.h"
#include "collision/tool_assembly.h"
#include "collision/tool_assembly_internal.h"
#include "collision/tool_profile_builders.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/task_split.h"
#include "geom/tolerances.h"
#include "settings/run_settings.h"

namespace kx {

using assembly::buildThreadSlots;
using assembly::failBuild;
using assembly::missingInput;
using assembly::named;
using assembly::noMemory;
using assembly::state;

namespace {

// Extra offset per unit of revolve tolerance: the chords lie inside the circle by up to the tolerance.
constexpr double kChordAllowanceFactor = 1.2;
// Largest revolve tolerance of the small-holder variant's stand-in clearance.
constexpr double kSmallHolderClearanceCap = 0.2;

// One obstacle file of a builder and the list it fills.
struct ObstacleLoad {
  const char* file;
  FloatTriangleListPtr* out;
};

// A copy of a loaded list, or null when memory runs out.
FloatTriangleList* copyTriangles(const FloatTriangleList& from) {
  FloatTriangleListPtr to(floatTriangleListCreate(from.count));
  if (!to) return nullptr;
  std::copy(from.items.get(), from.items.get() + from.count, to->items.get());
  to->count = from.count;
  std::copy(from.boxMin, from.boxMin + 3, to->boxMin);
  std::copy(from.boxMax, from.boxMax + 3, to->boxMax);
  return to.release();
}

// Loads the obstacle files named for the components (an empty name leaves its list null) with the
// outcome of loading them one after the other: 1, or the failed build's result of the first that
// fails, after its message. The part file usually stands for several components: a name given again
// takes a copy of the first list instead of a second read, and distinct STL and binary facet files are read
// in parallel. Polyhedron text files are read one by one: their reader reports its errors
// as it goes.
template <std::size_t N>
int loadObstacles(const std::array<ObstacleLoad, N>& loads, double radius) {
  std::array<int, N> first{};  // the first load of the same file; -1 without a name
  std::array<int, N> readable{};
  std::array<std::int32_t, N> status{};
  std::array<FloatTriangleListPtr, N> read;
  std::array<int, N> reads{};
  int n = 0;
  bool text = false;
  for (std::size_t i = 0; i < N; ++i) {
    const char* file = loads[i].file;
    first[i] = named(file) ? static_cast<int>(i) : -1;
    for (std::size_t j = 0; j < i && first[i] >= 0; ++j)
      if (first[j] >= 0 && std::strcmp(loads[j].file, file) == 0) first[i] = first[j];
    if (first[i] != static_cast<int>(i)) continue;
    reads[static_cast<std::size_t>(n++)] = static_cast<int>(i);
    text = text || isTqdFileName(file) != 0;
  }
  auto load = [&](int k) {
    const std::size_t i = static_cast<std::size_t>(reads[static_cast<std::size_t>(k)]);
    readable[i] = fileIsReadable(loads[i].file);
    if (!readable[i]) return;
    status[i] = kFacetLoadOk;
    try {
      read[i].reset(facetFileToFloatTriangles(loads[i].file, 0.0, radius, &status[i]));
    } catch (...) {
      read[i].reset();
      status[i] = kFacetLoadNoMemory;
    }
  };
  // Tasks, so that the reads join a team already running the set-up; a single read opens no region of one
  // thread: the reader's own pieces then take the whole team.
  if (n > 1 && !text) {
    forEachTask(n, load);
  } else {
    for (int k = 0; k < n; ++k) load(k);
  }
  for (std::size_t i = 0; i < N; ++i) {
    FloatTriangleListPtr& out = *loads[i].out;
    if (first[i] < 0) continue;
    if (first[i] != static_cast<int>(i)) {
      out.reset(copyTriangles(**loads[static_cast<std::size_t>(first[i])].out));
      if (!out) return noMemory();
      continue;
    }
    if (!readable[i]) return failBuild(message_id::kFileRead, loads[i].file);
    out = std::move(read[i]);
    if (!out && status[i] == kFacetLoadNoMemory) return noMemory();
    // A file that yields no triangles would leave its check silently off.
    if (!out || out->count < 1) return failBuild(message_id::kFileRead, loads[i].file);
  }
  return 1;
}

// A fixed model over a list that exists; false when memory runs out. Split spatially: a part comes in
// load order (sorted by height), which a pairwise tree would turn into boxes over the whole part.
bool fixedModel(const FloatTriangleListPtr& tris, WcollModelPtr& model) {
  if (!tris || tris->count < 1) return true;
  model.reset(wcollModelCreateTopDown(tris.get()));
  return model != nullptr;
}

// Equal lists give equal trees: the same triangles, bit for bit, in the same order.
bool sameTriangles(const FloatTriangleList* a, const FloatTriangleList* b) {
  if (!a || !b || a->count < 1 || a->count != b->count) return false;
  return std::memcmp(a->items.get(), b->items.get(), static_cast<std::size_t>(a->count) * sizeof a->items[0]) == 0;
}

// The cone section of a tapered cutter with radii from (kind, radius, corner radius).
void setConeSection(std::int16_t kind, double radius, double cornerRadius, double taperAngleDeg, double tipLength,
                    double clearance) {
  ToolAssemblyCollision& s = state();
  const double a = taperAngleDeg * kPi / 180.0;
  const double corner = kind == kCutterBall ? radius : kind == kCutterTorus ? cornerRadius : 0.0;
  const double e = corner - clearance;
  s.coneH0 = -std::sin(a) * e;
  s.coneR0 = (radius - e) + std::cos(a) * e;
  s.coneH1 = tipLength;
  s.coneR1 = (s.coneH1 - s.coneH0) * std::tan(a) + s.coneR0;
}

bool partTapered(const FacetModel* part) { return part->cutter && part->cutter->tapered; }

// The cutter-against-facets check over a copy of the part. false when memory runs out.
bool buildPartCheck(const FacetModel* part, double length, bool copyCutterToChain, bool grow = false) {
  ToolAssemblyCollision& s = state();
  s.partCheckIndex = LiftCandidateIndex{};
  s.partCheckGrid.reset();
  s.partCheckModel.reset(facetModelCopy(part));
  if (!s.partCheckModel) return false;
  FacetModel* copy = s.partCheckModel.get();
  // The check grid and the candidate index read the same facets: built side by side. Unbuilt (no memory,
  // nothing to index), the checks take their grid cells.
  std::atomic<bool> threw{false};
  forEachTask(2, [&](int k) {
    try {
      if (k == 0)
        s.partCheckGrid.reset(facetModelBuildCheckGrid(part, length, s.maxTilt));
      else
        liftCandidateIndexBuild(&s.partCheckIndex, copy);
    } catch (...) {
      threw = true;
    }
  });
  if (threw || (!s.partCheckGrid && !facetModelIsEmpty(part))) return false;
  s.partCheckGridReach = facetModelCheckGridReach(part, length, s.maxTilt);
  s.partCheckCounts = facetModelApplyAllowance(copy, grow ? part->clearance : -part->clearance);
  if (copyCutterToChain && copy->cutter)
    for (FacetSubModel* e = copy->chain; e; e = e->next) e->cutter = *copy->cutter;
  s.checkLength = length;
  return true;
}

bool shankWider(const ToolDescription* td) { return td->shaftDiameter - kGeomTol > 2.0 * td->radius; }

// The outline offset for a component's clearance. false when it failed: the outline stays as it was,
// and the numbered message (none for 0) names the component.
bool offsetForClearance(ToolProfile2D* p, double distance, int message) {
  if (toolAssemblyVariants().offset(p, distance) >= 0) return true;
  if (message != 0) messageNumberValue(message_level::kError, message, "* Error computing offset", 0.0);
  messageFormatDouble(message_level::kError, "* Component checked without its clearance offset of %g", distance);
  return false;
}

void setLimitsFrom(const ToolProfile2D* p) {
  if (!p || p->count < 1) return;
  state().limitRadius = p->box[2];
  state().limitHeight = p->box[3];
}

double lastEndHeight(const ToolProfile2D* p, double otherwise) {
  return p && p->count > 0 ? p->segs[static_cast<std::size_t>(p->count - 1)].y2 : otherwise;
}

// Revolves a present outline into `out`; false when memory runs out.
bool revolveInto(const ToolProfile2D* p, double tol, FloatTriangleListPtr& out) {
  if (!p) return true;
  out.reset(toolProfileRevolve(p, tol));
  return out != nullptr;
}

// An outline from the named contour of a file: 1 with p set (null when the file has none), or the failed
// build's result.
int contourOutline(const char* file, const char* name, double readTol, double base, ToolProfilePtr& p) {
  int status = kOutlineNone;
  p.reset(toolProfileFromContourFile(file, name, readTol, base, kProfileKindHolder, &status));
  if (!p && status == kOutlineFailed) return failBuild(message_id::kFileRead, file);
  return 1;
}

// The part-model option: the cutter as a revolved outline against the part's own facets.
bool buildPartModelOption(const FacetModel* part, const ToolDescription* td) {
  ToolAssemblyCollision& s = state();
  s.partObstacleTris.reset(facetModelToFloatTriangles(part));
  if (!s.partObstacleTris || !fixedModel(s.partObstacleTris, s.partObstacleModel)) return false;
  ToolProfilePtr cutter(partTapered(part) ? taperedCutterProfile(td, 0.0) : cutterProfileFromTool(td, 0.0));
  return cutter && revolveInto(cutter.get(), s.kind3Tolerance, s.cutterTris);
}

// One component outline of a builder: the named contour of its file, read on top of the outline before
// (with no file named, the outline made from the tool data, or none without a maker), offset for its
// clearance, shifted up by the allowance and revolved into its list.
struct OutlineStep {
  const char* name;
  const char* file;
  ToolProfile2D* (*fromTool)(const ToolDescription*);
  double readTol;    // chord tolerance of the contour
  double clearance;  // offset for it by the builder's rule
  double tol;        // revolve tolerance
  int message;       // of a failed clearance offset
  FloatTriangleListPtr* tris;
  // Holder-like: offset by the allowance before the clearance, and widens the holder angle; otherwise the
  // allowance is part of the clearance offset.
  bool holderLike;
};

// Where the builders' steps differ besides the table.
struct OutlineRules {
  double allowance = 0.0;
  ToolProfile2D* joined = nullptr;  // the outlines joined into it; null: not joined
  bool baseAfterAllowance = false;  // the next contour starts where this one ends after the allowance offset
  bool angleAfterShift = false;     // the holder angle measured on the shifted outline
};

// Runs the steps in order on top of the tool's holder start: 1, or the failed build's result. distance(step,
// allowance part) gives the clearance offset; prepare(step, outline) may change both before the offset
// (false: no memory); result becomes 0 when an offset failed.
template <typename Distance, typename Prepare>
int buildOutlines(const ToolDescription* td, OutlineStep* steps, std::size_t count, const OutlineRules& rules,
                  Distance distance, Prepare prepare, int& result) {
  ToolAssemblyCollision& s = state();
  double base = td->holderStart;
  for (std::size_t i = 0; i < count; ++i) {
    OutlineStep& st = steps[i];
    ToolProfilePtr p;
    if (named(st.file)) {
      if (contourOutline(st.file, st.name, st.readTol, base, p) < 0) return kAssemblyBuildFailed;
    } else if (st.fromTool) {
      p.reset(st.fromTool(td));
      if (!p) return noMemory();
    } else {
      continue;
    }
    if (p && !rules.baseAfterAllowance) base = lastEndHeight(p.get(), base);
    if (p && st.holderLike && rules.allowance != 0.0) toolProfileOffset(p.get(), rules.allowance);
    if (!prepare(st, p)) return noMemory();
    if (rules.baseAfterAllowance) base = lastEndHeight(p.get(), base);
    if (!p) continue;
    if (!offsetForClearance(p.get(), distance(st, st.holderLike ? 0.0 : rules.allowance), st.message)) result = 0;
    if (st.holderLike && !rules.angleAfterShift) s.holderAngle = std::max(s.holderAngle, toolProfileMaxAngle(p.get()));
    if (rules.allowance != 0.0) toolProfileShift(p.get(), rules.allowance);
    if (st.holderLike && rules.angleAfterShift) s.holderAngle = std::max(s.holderAngle, toolProfileMaxAngle(p.get()));
    setLimitsFrom(p.get());
    if (!revolveInto(p.get(), st.tol, *st.tris)) return noMemory();
    if (rules.joined && toolProfileJoin(rules.joined, p.get()) != 1) return noMemory();
  }
  return 1;
}

// The end of a profile builder: the cutter against the part (a revolved outline with the part-model option,
// else the part check over a copy), the cone section of a tapered cutter, the fixed obstacle models and the
// thread slots. false when memory runs out.
bool finishProfileBuild(const FacetModel* part, const ToolDescription* td, double length, bool copyCutterToChain,
                        bool grow) {
  ToolAssemblyCollision& s = state();
  if (s.partModelOption && !buildPartModelOption(part, td)) return false;
  if (partTapered(part))
    setConeSection(td->kind, td->radius, td->cornerRadius, td->taperAngle, td->tipLength, part->clearance);
  // The part check and the trees of the fixed obstacles write apart and are built side by side: the
  // obstacles are mostly the part itself, each tree over all its facets. A list equal to one before it
  // (one file named for several components) shares that one's tree after the builds.
  struct Fixed {
    const FloatTriangleListPtr& tris;
    WcollModelPtr& model;
    int same = -1;  // the earlier equal list
  };
  std::array<Fixed, 4> fixed{{{s.shankObstacleTris, s.shankObstacleModel},
                              {s.extensionObstacleTris, s.extensionObstacleModel},
                              {s.holderObstacleTris, s.holderObstacleModel},
                              {s.headObstacleTris, s.headObstacleModel}}};
  for (std::size_t i = 1; i < fixed.size(); ++i)
    for (std::size_t j = 0; j < i && fixed[i].same < 0; ++j)
      if (fixed[j].same < 0 && sameTriangles(fixed[i].tris.get(), fixed[j].tris.get()))
        fixed[i].same = static_cast<int>(j);
  constexpr int kSteps = 1 + static_cast<int>(std::tuple_size_v<decltype(fixed)>);
  std::array<std::uint8_t, kSteps> built{};
  forEachTask(kSteps, [&](int k) {
    bool ok = false;
    try {
      if (k == 0) {
        ok = s.partModelOption || buildPartCheck(part, length, copyCutterToChain, grow);
      } else {
        const Fixed& f = fixed[static_cast<std::size_t>(k - 1)];
        ok = f.same >= 0 || fixedModel(f.tris, f.model);
      }
    } catch (...) {
      ok = false;
    }
    built[static_cast<std::size_t>(k)] = ok ? 1 : 0;
  });
  for (const Fixed& f : fixed)
    if (f.same >= 0) {
      const WcollModelPtr& from = fixed[static_cast<std::size_t>(f.same)].model;
      if (from) f.model.reset(wcollModelShare(*from, f.tris.get()));
      if (!f.model) return false;
    }
  for (const std::uint8_t b : built)
    if (!b) return false;
  return buildThreadSlots();
}

}  // namespace

int toolAssemblyBuildCutterOnly(FacetModel* part, const FiveAxisSettings* settings) {
  ToolAssemblyCollision& s = state();
  if (s.partCheckModel) return kAssemblyBuilt;
  s.buildFailed = 0;
  if (!part || !settings) return missingInput();
  toolAssemblyFree();
  s.maxTilt = settings->tiltMax;
  if (partTapered(part))
    setConeSection(part->cutter->kind, part->cutter->radius, part->cutter->cornerRadius, part->cutter->taperAngle,
                   part->cutter->tipLength, part->clearance);
  const double length =
      std::fabs(settings->secondCheckLength) >= kGeomTol ? settings->secondCheckLength : settings->checkLength;
  if (!buildPartCheck(part, length, false) || !buildThreadSlots()) return noMemory();
  return kAssemblyBuilt;
}

int toolAssemblyBuildFromToolData(FacetModel* part, const ToolDescription* td, double tol, double maxTilt) {
  ToolAssemblyCollision& s = state();
  s.buildFailed = 0;
  toolAssemblyFree();
  if (!part || !td) return missingInput();
  s.cutterRadius = td->radius;
  s.holderAngle = td->holderAngle;
  s.maxTilt = maxTilt;
  s.limitRadius = std::max(td->radius, td->section4Diameter / 2.0);
  s.limitHeight = std::max(td->holderStart, td->section4Top);
  s.partTris.reset(facetModelToFloatTriangles(part));
  if (!s.partTris) return noMemory();
  ToolProfilePtr holder(holderProfileFromTool(td)), head(headProfileFromTool(td));
  if (!holder || !head) return noMemory();
  if (!revolveInto(holder.get(), tol, s.holderTris) || !revolveInto(head.get(), tol, s.headTris)) return noMemory();
  if (!fixedModel(s.partTris, s.partModel) || !buildThreadSlots()) return noMemory();
  return kAssemblyBuilt;
}

int toolAssemblyBuildFromHolderFiles(FacetModel* part, const ToolDescription* td, double allowance,
                                     const char* holderFacets, const char* headFacets, const char* holderContourFile,
                                     const char* headContourFile, double holderClearance, double headClearance) {
  ToolAssemblyCollision& s = state();
  s.buildFailed = 0;
  toolAssemblyFree();
  if (!part || !td) return missingInput();
  int result = 1;
  const ToolAssemblyVariants& variant = toolAssemblyVariants();
  const double chordFactor = variant.exactClearances ? 0.0 : kChordAllowanceFactor;
  // Revolve tolerances follow the clearances; a clearance is never below the model's own.
  double tH = holderClearance / 2.0, tD = headClearance / 2.0;
  if (!variant.exactClearances && holderClearance < part->clearance) {
    holderClearance = part->clearance;
    tH = holderClearance;
  }
  if (!variant.exactClearances && headClearance < part->clearance) {
    headClearance = part->clearance;
    tD = headClearance;
  }
  const double readTol = holderClearance / 2.0;
  if (std::fabs(s.holderRevolveTol) >= kGeomTol) tH = s.holderRevolveTol;
  if (std::fabs(s.headRevolveTol) >= kGeomTol) tD = s.headRevolveTol;
  const double diameter = s.checkDiameter < kGeomTol ? 2.0 * td->radius : s.checkDiameter;

  s.cutterRadius = td->radius;
  s.holderAngle = td->holderAngle;
  s.limitRadius = td->radius;
  s.limitHeight = td->holderStart;

  const std::array<ObstacleLoad, 2> obstacles{
      {{holderFacets, &s.holderObstacleTris}, {headFacets, &s.headObstacleTris}}};
  if (loadObstacles(obstacles, td->radius) < 0) return kAssemblyBuildFailed;

  const bool tapered = partTapered(part);
  const bool shankInFront =
      shankWider(td) && (variant.relaxedShank || td->taperAngle == 0.0 || !tapered || td->chamferLength != 0.0);

  // Holder, then head on top of it, each from its own contour file or else from the tool data.
  OutlineStep steps[] = {
      {"Holder", holderContourFile, holderProfileFromTool, readTol, holderClearance, tH, message_id::kHolderOffset,
       &s.holderTris, true},
      {"Head", headContourFile, headProfileFromTool, readTol, headClearance, tD, message_id::kHeadOffset, &s.headTris,
       false},
  };
  OutlineRules rules;
  rules.allowance = allowance;
  rules.baseAfterAllowance = true;
  rules.angleAfterShift = true;
  auto distance = [chordFactor](const OutlineStep& st, double extra) {
    return extra + st.clearance + chordFactor * st.tol;
  };
  // The shank goes in front of the holder, and the small-holder variant's stand-in clearance replaces an
  // empty holder's.
  auto prepare = [&](OutlineStep& st, ToolProfilePtr& holder) {
    if (!st.holderLike) return true;
    if (s.partModelOption || shankInFront) {
      ToolProfile2D* with = s.partModelOption ? toolProfilePrependShankCylinder(holder.get(), td)
                                              : toolProfilePrependShank(holder.get(), td, diameter, tapered ? 1 : 0);
      if (!with) return false;
      if (with != holder.get()) holder.reset(with);
    }
    if (variant.smallHolder && (!holder || holder->count < 1)) {
      st.tol = std::min(part->clearance, kSmallHolderClearanceCap);
      st.clearance = 2.0 * st.tol;
    }
    return true;
  };
  if (const int r = buildOutlines(td, steps, std::size(steps), rules, distance, prepare, result); r != 1) return r;

  const double length = td->tipLength != 0.0 && shankInFront ? td->tipLength : td->holderStart;
  if (!finishProfileBuild(part, td, length, false, variant.smallHolder != 0)) return noMemory();
  return result;
}

int toolAssemblyBuildWithExtension(FacetModel* part, const ToolDescription* td, double allowance,
                                   ToolAssemblyFiles* f) {
  ToolAssemblyCollision& s = state();
  s.buildFailed = 0;
  toolAssemblyFree();
  if (!part || !td || !f) return missingInput();
  int result = 1;
  const ToolAssemblyVariants& variant = toolAssemblyVariants();
  const double mc = part->clearance;
  double tS = f->shankClearance / 2.0, tE = f->extensionClearance / 2.0, tH = f->holderClearance / 2.0,
         tD = f->headClearance / 2.0;
  double rE = f->extensionClearance / 2.0, rH = f->holderClearance / 2.0, rD = f->headClearance / 2.0;
  // Each clearance below the model's takes over the one of the component beneath it.
  const bool raise = !variant.exactClearances;
  if (raise && f->shankClearance < mc) {
    f->shankClearance = mc;
    tS = mc;
  }
  if (raise && f->extensionClearance < mc) {
    f->extensionClearance = f->shankClearance;
    tE = tS;
    rE = f->extensionClearance / 2.0;
  }
  if (raise && f->holderClearance < mc) {
    f->holderClearance = f->extensionClearance;
    tH = tE;
    rH = f->holderClearance / 2.0;
  }
  if (raise && f->headClearance < mc) {
    f->headClearance = f->holderClearance;
    tD = tH;
    rD = f->headClearance / 2.0;
  }
  const std::string headFacets = f->checkHead ? f->headFacets : std::string();

  s.cutterRadius = td->radius;
  s.holderAngle = td->holderAngle;
  s.limitRadius = td->radius;
  s.limitHeight = td->holderStart;

  const std::array<ObstacleLoad, 4> obstacles{{{f->shankFacets.c_str(), &s.shankObstacleTris},
                                               {f->extensionFacets.c_str(), &s.extensionObstacleTris},
                                               {f->holderFacets.c_str(), &s.holderObstacleTris},
                                               {headFacets.c_str(), &s.headObstacleTris}}};
  if (loadObstacles(obstacles, td->radius) < 0) return kAssemblyBuildFailed;

  // The exact-clearance variant offsets inward, by the clearance and a quarter of the model's.
  auto clearanceOffset = [&](double clearance, double tol) {
    return raise ? clearance + kChordAllowanceFactor * tol : -clearance - mc / 4.0;
  };
  ToolProfilePtr joined(toolProfileCreate(3));
  if (!joined) return noMemory();
  auto finish = [&](ToolProfile2D* p, double tol, FloatTriangleListPtr& tris) {
    if (allowance != 0.0) toolProfileShift(p, allowance);
    setLimitsFrom(p);
    return revolveInto(p, tol, tris) && toolProfileJoin(joined.get(), p) == 1;
  };

  // Shank.
  int shankStatus = kOutlineNone;
  ToolProfilePtr shank(shankProfileFromTool(td, kProfileKindShank, allowance, &shankStatus));
  if (!shank && shankStatus == kOutlineFailed) return noMemory();
  if (shank) {
    if (!offsetForClearance(shank.get(), clearanceOffset(f->shankClearance, tS), 0)) result = 0;
    if (!finish(shank.get(), tS, s.shankTris)) return noMemory();
  }

  // Extension, holder and head from the contour file, each on top of the one before; the head only when
  // it is checked.
  const char* file = f->contourFile.c_str();
  const char* headFile = f->checkHead ? file : "";
  OutlineStep steps[] = {
      {"Extension", file, nullptr, rE, f->extensionClearance, tE, message_id::kExtensionOffset, &s.extensionTris, true},
      {"Holder", file, nullptr, rH, f->holderClearance, tH, message_id::kHolderOffset, &s.holderTris, true},
      {"Head", headFile, nullptr, rD, f->headClearance, tD, message_id::kHeadOffset, &s.headTris, false},
  };
  OutlineRules rules;
  rules.allowance = allowance;
  rules.joined = joined.get();
  auto distance = [&](const OutlineStep& st, double extra) {
    const double d = clearanceOffset(st.clearance, st.tol);
    return st.holderLike ? d : d + extra;
  };
  auto prepare = [](OutlineStep&, ToolProfilePtr&) { return true; };
  if (const int r = buildOutlines(td, steps, std::size(steps), rules, distance, prepare, result); r != 1) return r;

  if (!finishProfileBuild(part, td, td->holderStart, true, false)) return noMemory();
  s.assemblyOutline.reset(toolProfileCopy(joined.get()));
  if (!s.assemblyOutline) return noMemory();
  return result;
}

}  // namespace kx
