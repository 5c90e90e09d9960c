// Checks of one tool position (tool point and unit tool axis) against the tool-assembly collision model,
// and the searches built on them: a free tilt of the axis and a free height of the vertical assembly.
// State: the model is process-wide and read-only here (tool_assembly.h); a check places the trees of
// the slot entry its calling thread claimed for itself and records the hit class there, so checks may
// run from OpenMP teams of any shape and nesting and from the host's own threads. The hit record of the tilt
// and contact searches goes through holderHitStore (tool_length.h).
#pragma once

#include <cstdint>

#include "collision/check_switches.h"

namespace kx {

struct HolderHit;

// Result codes of collisionCheckToolAssembly; callers read them as follows.
inline constexpr int kAssemblyFree = 1;
inline constexpr int kAssemblyNoFrame = -1;          // the axis gives no frame (zero or undefined)
inline constexpr int kAssemblyHitPart = -2;          // head or holder against the part's facets (tool data);
                                                     // also every collision after a failed build
inline constexpr int kAssemblyHitHolder = -3;        // holder against its obstacle
inline constexpr int kAssemblyHitHead = -4;          // head against its obstacle
inline constexpr int kAssemblyHitPartObstacle = -5;  // cutter against the part obstacle (part-model option)
inline constexpr int kAssemblyHitExtension = -6;     // extension against its obstacle
inline constexpr int kAssemblyHitShank = -7;         // shank against its obstacle
inline constexpr int kAssemblyHitPartFacets = -10;   // cutter or its cone section against the part facets

// The full check: every component and the part-facet check. hitTriangle (may be null) receives the
// first colliding triangle of the fixed model that was hit. Free (1) before any builder ran.
int collisionCheckToolAssembly(const double p[3], const double axis[3], int* hitTriangle);
// Without the shank, the cutter and the part-facet check.
int collisionCheckToolAssemblyLite(const double p[3], const double axis[3], int* hitTriangle);
// The components placed upright at p (no rotation): 1 free or -2 with the class in hitClass (0 when
// free). full 0 leaves the shank out. No part-facet check.
int collisionCheckAssemblyTranslated(const double p[3], int full, int* hitClass);
// The translated full check that also keeps the class as the thread's hitClass.
int collisionCheckTranslatedAtPoint(const double p[3]);
// The hit class (kHitNone, kHitCutter, ...) the calling thread's last check recorded: the full and lite
// checks record a collision's class and leave it on a free answer, collisionCheckTranslatedAtPoint
// records every answer. kHitNone without slots or after a failed build.
int collisionLastHitClass();
// Raises the upright assembly above p until free: dz is the start offset on input and the free offset
// on output (within 0.01). kFreeHeightFound, or kFreeHeightNone when no height is free or nothing is
// there to measure from.
inline constexpr int kFreeHeightFound = 1;
inline constexpr int kFreeHeightNone = -1;
int collisionFindFreeHeight(const double p[3], double* dz);
// 0 when the axis is free; 1 or 2 when a free tilt (keeping the azimuth) was written into axis; -2
// when the position stays in collision.
// mode 0: 1 when a first set of fractions of the tilt found it, else 2; mode 1 or 2: that code (mode 2
// skips the first set). The contact vertex of the hit is recorded in the caller's hit (null: nowhere)
// at path index `index` when the search fails.
int collisionAvoidByTilt(const double p[3], double axis[3], int allowTilt, int mode, HolderHit* hit = nullptr,
                         std::int64_t index = 0);
// The full check that also gives the first vertex of the hit triangle of the part, holder or head
// obstacle as contact (unchanged for other codes) and records the hit in the caller's hit (null:
// nowhere) at path index `index`.
int collisionCheckWithContact(const double p[3], const double axis[3], double contact[3], HolderHit* hit = nullptr,
                              std::int64_t index = 0);

CollisionSwitches collisionSwitches();
// Through the switches' own setters (axisPathSetOption, partCheckWithHolderSet, collisionSetDistanceCheck,
// collisionSelectPartModel, collisionSetPartCheckEnabled). On the computation's thread, outside parallel checks.
void collisionSetSwitches(const CollisionSwitches& switches);

}  // namespace kx
