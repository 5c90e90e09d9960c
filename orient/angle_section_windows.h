// The angle windows of all entries of one section's angle list, searched point by point, checked for
// overlap between neighbours, and repaired where a run of entries has no window: for B by turning C
// along the run, for C by shifting C and lifting B along a smooth ramp. The list and its section have the
// same count and order. Everything runs on the calling thread except the C window search of all entries,
// which is one parallel loop and must be the only active team (call it from the host's thread).
#pragma once

#include "orient/angle_list.h"

namespace kx {

struct PathPointList;

// Entries repaired on each side of a failed run.
inline constexpr int kAngleRepairWidth = 10;
// Neighbouring B values this far apart get the position between them tested.
inline constexpr double kAngleBStepCheck = 0.345;

// --- preparation ---
// The C lower bounds, upper bounds and values made continuous along the list (state -1 entries are left
// as they are and move no reference).
void angleListUnwrapC(AxisAngleList* list);
// With band at least 1e-5: every entry's band becomes B value -/+ band and its B window is clipped to it;
// the list's band flag is set. A smaller band changes nothing.
void angleListBandB(AxisAngleList* list, double band);
// Every B window [0, maxTilt], clipped to the band when the band flag is set.
void angleListResetB(AxisAngleList* list, double maxTilt);
// The C windows from the head geometry: that mode is not built, so nothing changes.
void angleListGeometryC(AxisAngleList* list, double maxTilt);

// --- window checks and failed runs ---
// Entries 0 .. count - 2 whose window does not overlap the previous one's (none for entry 0) or the next
// one's become -1. 1 when none did.
int axisAngleListCheckWindows(AxisAngleList* list);
// The same on the C bounds made continuous along the list; 0 also when memory runs out.
int angleListCheckCWindows(AxisAngleList* list);
// Widens the failed runs (state -1): the width - 1 entries before the first run, the gap between two runs
// that lie less than twice the width apart, and a tail of fewer than width entries after the last run.
void angleListMarkAroundFailures(AxisAngleList* list, int width);
// From *s on, the first run of state -1 entries: 1 with its first and last index in *s and *e, else 0.
int angleListNextFailedRun(const AxisAngleList* list, int* s, int* e);

// --- global searches ---
// The B windows of every entry at its C. 1 all found; 2 found after the C repair or the C fallback; 0 or
// less: failed (the failed entries have state -1). keepStart goes to the fallback's C fit.
int angleWindowsGlobalB(AxisAngleList* list, PathPointList* section, double limitUp, double limitDown,
                        int repairAllowed, int keepStart = 0);
// The B window search alone, then the overlap check: 1 when no entry failed, else 0.
int angleWindowsAllB(AxisAngleList* list, PathPointList* section);
// The C windows of every entry at its B within [C - limitDown, C + limitUp], else twice the limits, else
// half a turn either way. 1 all found; 2 found after the repair; 0 no common windows; -1 aborted after
// too many failures.
int angleWindowsGlobalC(AxisAngleList* list, PathPointList* section, double limitUp, double limitDown,
                        int repairAllowed);
// The parallel C search and the overlap check: 1, 0 (some entry failed), or -2 (gave up: counted in index
// order, the failures up to a failed entry exceed 200 and half its index; the entries after it are left
// unsearched; also when memory runs out). The same answer and list at every thread count. A failed entry
// gets the widest range searched, C -/+ a quarter turn, as its window: the lift of the C repair looks for
// a free C in it.
int angleWindowsAllC(AxisAngleList* list, PathPointList* section, double limitUp, double limitDown);

// --- repairs ---
// Every failed run (after widening) gets C interpolated across it and its neighbours and its B windows
// searched again. 1, or 0 at the first run that stays failed.
int angleWindowsRepairB(AxisAngleList* list, PathPointList* section, double limitUp, double limitDown);
// Every entry at a contact-side (C, B) with its C window, then the C corridor fit (keeping its first value
// with keepStart), then the B search.
int angleWindowsFallbackB(AxisAngleList* list, PathPointList* section, double limitUp, double limitDown,
                          int keepStart = 0);
// The B repair of one run [s, e]; flags bit 1 extends the range 10 entries before s, bit 2 after e. The B
// windows of the range were narrowed at the old C: they are reset to [0, maxTilt] (clipped to the band)
// before each entry is searched at its new C.
int angleRunRepairBFromC(AxisAngleList* list, PathPointList* section, double limitUp, double limitDown, int s, int e,
                         int flags);
// Every failed run (after widening) shifted in C and lifted in B. 1 (also with no failed run), or 0.
int angleWindowsRepairC(AxisAngleList* list, PathPointList* section, double limitUp, double limitDown);
// The C repair of the one run [s, e]: 1 repaired, else 0.
int angleRunRepairC(AxisAngleList* list, PathPointList* section, int s, int e, double limitUp, double limitDown);
// The C correction at the entries width before s and width after e: 0 outside the list or when the C
// value lies in its window, else the window middle minus the C value (less a turn when above pi).
void angleRunEndOffsets(const AxisAngleList* list, int s, int e, int width, double* dStart, double* dEnd);
// C values of s' .. e' shifted by dStart fading by parameter into dEnd; a value leaving a non-empty window
// becomes the window middle.
void angleRunShiftC(AxisAngleList* list, int s2, int e2, double dStart, double dEnd);
// B of the range lifted along a ramp (0 outside, 1 over [s, e]) by the smallest amplitude that gives every
// entry a C window; B values clamped into their windows and states 0. 1, or 0. An entry without a window
// at the current lift searches the lift again from it: a larger lift restarts the pass, which leaves that
// entry's new window alone; the same lift (the entry's own position free at it) keeps that window and
// goes on, since the windows before it were found at that lift.
int angleRunLiftB(AxisAngleList* list, PathPointList* section, double limitUp, double limitDown, int s, int e,
                  int flags);
// C interpolated by parameter between two anchors: on the left the last free entry (state 1) met from s
// up to the first failed one within [s, e], else s - 1, else (s = 0) entry 0 at a contact-side C; on the
// right the same from e down. 1, or 0 when a contact-side search fails.
int angleRunRepairBByC(AxisAngleList* list, PathPointList* section, int s, int e, double limitUp, double limitDown);

// --- links between neighbours ---
// Entry i's B window rebuilt about a free B where it does not overlap entry i - 1's. 1, or -1.
int angleWindowLinkB(AxisAngleList* list, PathPointList* section);
// Where neighbouring B values differ by at least 0.345 the position halfway is tested; a collision gives
// the later entry state -1 and the result 0. Else 1.
int angleCheckBSteps(AxisAngleList* list, PathPointList* section);

}  // namespace kx
