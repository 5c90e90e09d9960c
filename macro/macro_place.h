// Macro placement: every approach and retract macro of path emission is built here, at the path end with
// the tool axis there as the macro's direction, given per-point tool axes with five-axis macros, and
// stamped with the direction. Two modes that nothing in a run switches on belong here too: a lift of the
// macro direction out of the part, and the five-axis search for a collision-free target that turns a
// candidate about the tool axis and tests each candidate macro against the part. Host's thread only.
#pragma once

#include <cstdint>

#include "collision/facet_model.h"
#include "geom/path_list.h"
#include "macro/macro_path.h"
#include "settings/run_settings.h"

namespace kx {

// Anchor p1 (the path end) with its tool axis a1, direction point p2 (p1's neighbour on the path) with a2.
struct MacroPlacement {
  double p1[3] = {0.0, 0.0, 0.0};
  double a1[3] = {0.0, 0.0, 1.0};
  double p2[3] = {0.0, 0.0, 0.0};
  double a2[3] = {0.0, 0.0, 1.0};
};

// One half (start or end) of the five-axis search's settings.
struct FiveAxisMacroHalf {
  std::uint16_t on = 0;
  std::uint16_t tangentArc = 0;  // try a tangent arc to the target first
  double allowance = 0.0;        // the search model's radii grow by it; the macro is at least 1.1 x as long
  double backOff = 0.0;          // the target moves back along the chord when the tool there needs lifting
  double liftLimit = 0.0;        // lift a candidate may need in the second sweep
};
struct FiveAxisMacroSettings {
  FiveAxisMacroHalf start;
  FiveAxisMacroHalf end;
};

// The placement's process-wide switches. Nothing in a run sets them; tests do, before a placement, and
// put them back. Read on the host's thread only.
struct MacroPlacementState {
  const FiveAxisMacroSettings* fiveAxis = nullptr;  // installed: the five-axis search runs; not owned
  // Lift of the macro direction out of the part: the first switch for start macros; for end macros the
  // second turns it on and the third off, and every placement clears both.
  std::int32_t liftDirection[3] = {0, 0, 0};
  std::int32_t fullCheck = 0;  // macroClearOfPart also runs the tool-assembly check
};
MacroPlacementState& macroPlacementState();

// The macro of mode 1 (start) or 2 (end) at the placement, built from a private copy of macroSettings
// (the caller's record is not changed), with axes when five-axis macros are on and the direction a1 (or
// the lifted direction); with the five-axis search installed and on for the mode, the search's macro.
// The caller owns the result (macroPathFree); null when the builder gives none.
MacroPath* macroPlaceCollisionFree(const FacetModel* partModel, const FiveAxisSettings& settings, std::int32_t mode,
                                   const MacroPlacement& placement, const MacroSettings& macroSettings,
                                   std::int32_t side, PathPointList* path, std::int32_t index);

// Per-point axes: point 0 a1; up to the k-th point the axis keeps turning at the B/C rates at which it
// turned from a2 to a1 over the last path segment (k = 0 for kinds 0, 5, 14, 20, 22 and 100; for kind 12
// the last point when the first move continues the path, else 0; for the others the first corner
// sharper than 45 degrees, else the last point); the points after k keep axis k. Without rates the axes
// up to k are a1. 1, or -1 when the axes cannot be allocated. Decided here: a macro that already carries
// axes (the ramp along the pass of kind 28) keeps them.
int macroAxesExtrapolate(MacroPath* macro, const MacroPlacement& placement);
// 1 when the unit directions point - previous and next - point meet at a cosine below 0.707106; 0 when not
// or when a segment is shorter than 1e-5.
int macroSharpCorner(const double* previous, const double* point, const double* next);
// B0, C0 the angles of a1, and the rates dB = (B0 - B1) / L, dC = (C0 - C1) / L with B1, C1 of a2 and
// L = |p1 - p2|, C taken over the shorter way round. 1, or 0 when L is below 1e-5.
// Decided here: a vertical axis has no C angle; the C rate is then 0, and a vertical a1 takes C0 from a2
// (the turn goes on in a2's plane), two vertical axes C0 = 0.
int macroAxisAngleRates(const MacroPlacement& placement, double* b0, double* c0, double* dB, double* dC);
// The axis s beyond p1 at those rates; a1 when they cannot be formed.
void macroAxisAtDistance(double s, const MacroPlacement& placement, double* axis);
// 1 when the macro has two points and its first move runs on in the direction p2 to p1 (unit dot product
// within 1e-5 of 1), else 0.
int macroFirstMoveContinues(const MacroPath* macro, const MacroPlacement& placement);
// 1 when the macro is clear of the part: no macro, a macro file, or a trace (trace mode 2, quad-trace flag
// 1) along whose moves, sampled at half the cutter radius, the tool never has to lift by more than 1.5
// model clearances against its axis (and, with the full-check switch, every sample passes the
// tool-assembly check). 0 when the trace fails, a lift fails or is too large.
int macroClearOfPart(const MacroPath* macro, const FiveAxisSettings& settings, const FacetModel* partModel);

// The five-axis search: a straight macro (kind 12) to the first clear target of the candidates p1 + L u
// (u the unit chord p2 to p1) and its turns about a1 in two sweeps, with a tangent arc to it first when
// the half asks; without a target a plain end macro (kind 0) or a start ramp along the pass with axes
// (kind 28, 5 degrees). The caller owns the result; null when the builder gives none.
MacroPath* macroPlaceFiveAxis(const FacetModel* partModel, const FiveAxisSettings& settings, std::int32_t mode,
                              const MacroPlacement& placement, const MacroSettings& macroSettings, std::int32_t side,
                              PathPointList* path, std::int32_t index);

}  // namespace kx
