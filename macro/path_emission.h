// Path emission: the finished tool paths of a run become output moves. Each path is split into segments
// at its gaps; for every segment the retract of the previous one is executed, an approach macro placed
// and executed or the tool linked to the segment's first point, the feed moves sent, and the segment's
// end kept as the retract that the next segment, the next path or the final retract executes. The state
// lives in the emitter state between calls. Host's thread only: emission is not reentrant.
#pragma once

#include <cstdint>
#include <string>

#include "collision/facet_model.h"
#include "geom/path_list.h"
#include "settings/run_settings.h"

namespace kx {

// Hooks and pending output changes that nothing in a run sets; tests do, between emissions.
struct EmitterHooks {
  // Asked before an approach at a segment's first point (the point after it, the settings, the part,
  // the macro settings of the approach and the path): a positive answer makes the start macro a kind 8.
  int (*approach)(const double* first, const double* next, const FiveAxisSettings& settings,
                  const FacetModel* partModel, MacroSettings& macroSettings, const PathPointList* path) = nullptr;
  // Asked before the end macro of a retract is placed; may rewrite the segment's end and the point
  // before it.
  void (*retract)(double* end, double* beforeEnd, const FiveAxisSettings& settings, const FacetModel* partModel,
                  MacroSettings& macroSettings, const PathPointList* path) = nullptr;
  // Output changes applied once at the next segment, between the approach placement and the approach.
  bool feedPop = false;
  bool feedPush = false;
  double feedValue = 0.0;
  std::int32_t feedAlias = 1;
  bool spindlePop = false;
  bool spindlePush = false;
  double spindleSpeed = 0.0;
  std::int32_t spindleAlias = 0;
  // An "rmat" layer begun once, right after the feed moves of the next segment have been begun.
  bool rmatLayer = false;
  std::string rmatText;
};
EmitterHooks& emitterHooks();

// Emits one path (last path first; once per feed segment with lead and trail feeds). The path is not
// const: with the infeed along the path its first point takes the current height and the height filter
// runs over it, and the placement may hand it to the path-following macros.
// 1 when a segment or a macro run was emitted, 0 when the path held nothing to emit, or the negative
// result of the step that failed: -1 no collision-free circular link or a failed interpolated move, -2
// the holder check left nothing of a macro's trace, -3 a move failed, -4 an unsolvable collision (of an
// interpolated move, a retract's exit or a link). A failure stops the path there, ends its open feed run
// and drops the pending retract (it ran or is stale), so the next path starts with an approach.
int emitPath(PathPointList* path, const FiveAxisSettings& settings, const FacetModel* partModel);

// The pending retract (with its end macro) and the final retract to the clearance, then the flush when a
// retract was pending. 0, -4 an unsolvable final retract, or another negative result (a failed
// replacement end macro included). The pending retract is dropped either way.
int emitFinish(const FiveAxisSettings& settings, const FacetModel* partModel);

// The work of emitFinish: the end macro of the pending retract (replaced by a plain straight macro of
// kind 20 sent without tests when its execution fails) and the final retract from the last position
// (nothing without one) through the plane resolution (link mode 0), the plain moves (resolution off) or
// the cylinder resolution. 0, -4 unsolvable, or another negative result.
int emitEndMacro(const FiveAxisSettings& settings, const FacetModel* partModel);

}  // namespace kx
