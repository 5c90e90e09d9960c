// The tool-assembly collision model: the outlines of shank, extension, holder and head revolved about
// the tool axis into triangle lists, the obstacle geometry each is checked against, the part copy of the
// cutter-against-facets check, and one set of placed collision trees per thread. The builders are in
// tool_assembly_build.cpp, the revolved outlines and facet conversions in tool_assembly_triangles.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "collision/facet_model.h"
#include "collision/lift_candidates.h"
#include "collision/tool_profile.h"
#include "collision/wcoll_tree.h"
#include "geom/containers.h"
#include "geom/index_grid.h"
#include "settings/tool_description.h"

namespace kx {

struct FiveAxisSettings;

// What the last check of a thread hit.
inline constexpr std::int32_t kHitNone = 0;
inline constexpr std::int32_t kHitCutter = 1;  // cutter or part facets
inline constexpr std::int32_t kHitHolder = 2;
inline constexpr std::int32_t kHitHead = 3;
inline constexpr std::int32_t kHitCone = 4;  // cone of a tapered cutter
inline constexpr std::int32_t kHitShank = 5;
inline constexpr std::int32_t kHitExtension = 6;

// A revolve tolerance below this is raised to it: a zero or negative one would divide a circle into no
// or infinitely many steps.
inline constexpr double kRevolveTolFloor = 0.0001;
// Largest number of triangles one revolution may produce (about 600 MB of floats).
inline constexpr std::int64_t kRevolveTriangleCeiling = std::int64_t{1} << 24;

// One thread's placed models (own trees over the shared lists; null where the list is null). Only the
// thread the entry belongs to (see CollisionThreadSlots) writes it: the checks place its trees and
// record the hit there.
struct CollisionThreadEntry {
  WcollModelPtr shankModel;
  WcollModelPtr extensionModel;
  WcollModelPtr holderModel;
  WcollModelPtr headModel;
  WcollModelPtr cutterModel;
  std::int32_t hitClass = kHitNone;
  PairListPtr pairs;                // capacity 100
  LiftCandidateScratch candidates;  // the part check's facets near the cutter
  std::int32_t placed = 0;          // 1 when the models were last placed with a rotation
};

// The entries of one build. A thread claims an entry on its first check against this table and keeps
// it for the table's life, whatever team, nesting level or host thread it runs in; entries beyond count
// are built when more threads check than the table was built for. The claims and the entries beyond
// count are guarded by the checks' lock (assembly_check.cpp); an entry is never shared. A thread that
// ends keeps its claim until the next build.
struct CollisionThreadSlots {
  std::int32_t count = 0;  // entries built with the table (the larger of processors and the team size)
  std::unique_ptr<CollisionThreadEntry[]> entries;
  std::uint64_t generation = 0;  // unique per table: a claim made against another table is stale
  std::int32_t claimed = 0;      // entries 0 .. claimed - 1 have been handed out
  std::vector<std::unique_ptr<CollisionThreadEntry>> extra;  // handed out beyond count
};

struct FacetModelReleaser {
  void operator()(FacetModel* m) const { facetModelRelease(m); }
};
using FacetModelCopyPtr = std::unique_ptr<FacetModel, FacetModelReleaser>;

// The files of the builder with extension; the caller fills it (empty names fall back as it decides).
// The builder writes the raised clearances back.
struct ToolAssemblyFiles {
  std::string contourFile;  // holds the "Extension", "Holder" and "Head" contours
  std::int32_t checkHead = 0;
  std::string headFacets;
  std::string holderFacets;
  std::string extensionFacets;
  std::string shankFacets;
  double headClearance = 0.0;
  double holderClearance = 0.0;
  double extensionClearance = 0.0;
  double shankClearance = 0.0;
};

// Process-wide. Written only by the builders, the setters and toolAssemblyFree, on the computation's
// thread outside parallel regions; afterwards the lists, fixed models and values are read-only, each
// thread writes only its own slot entry, and the two message flags are set atomically by the checks.
struct ToolAssemblyCollision {
  // Movable outlines, revolved.
  FloatTriangleListPtr shankTris, extensionTris, holderTris, headTris, cutterTris;
  // Fixed geometry in part coordinates.
  FloatTriangleListPtr partTris, shankObstacleTris, extensionObstacleTris, holderObstacleTris, headObstacleTris,
      partObstacleTris;
  WcollModelPtr partModel, shankObstacleModel, extensionObstacleModel, holderObstacleModel, headObstacleModel,
      partObstacleModel;
  // The cutter-against-facets check: a part copy with its radius reduced by the clearance.
  FacetModelCopyPtr partCheckModel;
  IndexGridPtr partCheckGrid;
  // The facets near the cutter's lift, finer than a grid cell, where the cell holds them all (unbuilt:
  // every check takes its cell); the grid's reach decides that.
  LiftCandidateIndex partCheckIndex;
  double partCheckGridReach = 0.0;
  std::int32_t partCheckCounts = 1;  // 1 while the reduced radius stayed above 1e-5
  std::int32_t partCheckEnabled = 1;
  // A second copy that no builder makes; selecting it has no effect.
  FacetModelCopyPtr partCheckModel2;
  IndexGridPtr partCheckGrid2;
  std::int32_t useSecondPartCopy = 0;
  // Cone section of a tapered cutter.
  double coneH0 = 0.0, coneR0 = 0.0, coneH1 = 0.0, coneR1 = 0.0;

  double cutterRadius = 0.0;
  double holderAngle = 0.0;  // radians
  double maxTilt = 0.0;      // radians
  double checkLength = 0.0;
  double checkDiameter = 0.0;  // 0: twice the cutter radius
  std::int32_t partModelOption = 0;
  double kind3Tolerance = 0.01;   // revolve tolerance of shank and cutter segments
  double holderRevolveTol = 0.0;  // 0: from the clearance
  double headRevolveTol = 0.0;
  double limitRadius = 0.0;
  double limitHeight = 0.0;
  std::int32_t distanceCheck = 0;
  std::int32_t tryMessageShown = 0;   // set once per process by the first tilt search
  std::int32_t slotMessageShown = 0;  // a check outside the thread slots was reported; once per build
  ToolProfilePtr assemblyOutline;     // joined outline of the builder with extension; nothing reads it
  std::unique_ptr<CollisionThreadSlots> threadSlots;
  // Set by a builder that failed; only the next builder clears it. While set every check answers a
  // collision.
  std::int32_t buildFailed = 0;
};
const ToolAssemblyCollision& toolAssemblyCollision();
ToolAssemblyCollision& toolAssemblyCollisionState();  // for the checks' per-thread entries and flags

// Setters, called before the build.
void collisionSetPartModelParams(std::int32_t flag, double diameter, double kind3Tol);
void collisionSetTiltAngle(double angle);
void collisionSetRevolveTolerances(double holderTol, double headTol);
void collisionSetHolderOffsets(double holderTol, double headTol);  // the same setter under its other name
// Returns the previous value.
int collisionSetPartCheckEnabled(int on);
void collisionSelectPartModel(int second);
void collisionSetDistanceCheck(int on);
void collisionGetHolderLimits(double* height, double* radius);

// Builders: kAssemblyBuilt; kAssemblyUnoffset when an outline offset failed (that component revolved un-offset,
// message 777, 778 or 779); kAssemblyBuildFailed when an obstacle file named for a component cannot be read,
// loaded or converted (message 333 naming it), a contour file cannot be read (333) or memory runs out
// (334). After kAssemblyBuildFailed the state is freed and marked failed.
inline constexpr int kAssemblyBuilt = 1;
inline constexpr int kAssemblyUnoffset = 0;
inline constexpr int kAssemblyBuildFailed = -1;
int toolAssemblyBuildCutterOnly(FacetModel* part, const FiveAxisSettings* s);
int toolAssemblyBuildFromToolData(FacetModel* part, const ToolDescription* td, double tol, double maxTilt);
int toolAssemblyBuildFromHolderFiles(FacetModel* part, const ToolDescription* td, double allowance,
                                     const char* holderFacets, const char* headFacets, const char* holderContourFile,
                                     const char* headContourFile, double holderClearance, double headClearance);
int toolAssemblyBuildWithExtension(FacetModel* part, const ToolDescription* td, double allowance, ToolAssemblyFiles* f);
// Frees every list, model, grid and slot; values, switches and the failed mark stay.
void toolAssemblyFree();

// The outline revolved about the local z axis (x radius, y height) so that no chord deviates from its
// circle by more than the tolerance (kind-3 segments take kind3Tolerance). A tolerance below
// kRevolveTolFloor is raised to it with a message. An empty outline or one without height gives an
// empty list; null when memory runs out or the triangles would pass kRevolveTriangleCeiling.
FloatTriangleList* toolProfileRevolve(const ToolProfile2D* p, double tol);
// All facets of the model and its chain as float triangles (quads split in two); with a facet grid the
// facets are taken cell by cell, each once. Null when memory runs out.
FloatTriangleList* facetModelToFloatTriangles(const FacetModel* m);
// Loads a facet file into a temporary triangle model with a ball cutter of that radius and converts it.
// Null when it does not load or convert; status (optional) gets the loader's code, or kFacetLoadNoMemory
// for a failed conversion.
FloatTriangleList* facetFileToFloatTriangles(const char* file, double reserved, double radius,
                                             std::int32_t* status = nullptr);
// 1 when the name is not empty and the file opens for reading.
int fileIsReadable(const char* name);
// count entries with no models, a pair list each, and a new generation; null when memory runs out.
CollisionThreadSlots* collisionThreadSlotsCreate(int count);
// One more entry with a pair list and models over the current movable lists; null when memory runs out.
// Reads the lists only: callable from parallel checks.
CollisionThreadEntry* collisionThreadEntryCreate();
void collisionThreadSlotsFree(CollisionThreadSlots* slots);

// Test seams of the profile builders, in one record: nothing in a run sets them; tests do, never during a
// build.
using ToolProfileOffsetFn = int (*)(ToolProfile2D*, double);
struct ToolAssemblyVariants {
  // Clearances taken as given (not raised to the model's) and offsets without the chord allowance; the
  // builder with extension offsets each outline inward by its clearance and a quarter of the model's.
  std::int32_t exactClearances = 0;
  // An empty holder outline gets a clearance of 2 min(model clearance, 0.2), and the part check's cutter
  // grows by the model's clearance instead of shrinking.
  std::int32_t smallHolder = 0;
  // Shank steps in front of the holder whenever the shank is wider than the cutter.
  std::int32_t relaxedShank = 0;
  // The outline offset the builders use.
  ToolProfileOffsetFn offset = toolProfileOffset;
};
ToolAssemblyVariants& toolAssemblyVariants();

}  // namespace kx
