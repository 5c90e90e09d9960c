// Limit preparation of the free-form corridor fitter: provisional values inside a slightly shrunk corridor,
// and narrowed limits that keep the control polygon off the places where those values run along a limit
// (the touched limit is moved to just inside the values there). Arrays are the caller's, one entry per
// sample of the working corridor. The value fits read the process-wide switches of
// orient/corridor_fit_state.h and freeform/freeform_debug.h; the preparation sets and clears the length
// fit's preset around one of them. Not reentrant for that reason.
#pragma once

#include <cstdint>
#include <memory>

#include "freeform/tangent_runs.h"
#include "orient/corridor.h"

namespace kx {

// A list of contact runs as corridorContactRuns writes it: room for 2n entries for n samples. Only the
// first `count` entries are written; a run that starts at the last sample has no end entry, so only
// count / 2 runs are complete.
struct FreeFormRunList {
  std::unique_ptr<std::int32_t[]> idx;
  std::unique_ptr<std::int32_t[]> kind;
  std::unique_ptr<double[]> gap;
  std::int32_t room = 0;  // entries
  std::int32_t count = 0;

  // Room for 2n entries; a list that has it keeps its arrays (and their contents). False when no memory.
  bool reserve(std::int32_t n);
  std::int32_t runs() const { return count / 2; }
};

// One complete run of a list: first and last sample, side (1 along the lower limit, 2 along the upper)
// and gap (the least distance of the values from the opposite limit over the run).
struct FreeFormRun {
  std::int32_t first;
  std::int32_t last;
  std::int32_t side;
  double gap;
};
FreeFormRun freeFormRunAt(const FreeFormRunList& list, std::int32_t p);

// Narrows lower (lw) and upper (uw) in place where the values y run along a limit: in each run the touched
// limit moves to just inside the values (by gap x offsetScale, at least the smaller of 0.8 gap and 0.01) at
// one sample of a short run, and at samples Mindist apart along a long one, and where it is steep; then
// only the last sample of each changed stretch keeps its shift. kept (debug only) receives the kept values.
// The runs come from (lw, uw, y) with same-side runs joined when l2, u2 and y2 are null (the first call),
// else from (l2, u2, y2) without joining. In the first call, when no run is found or nothing changed, the
// whole range falls back: both limits move inwards by their steepness, or, without runs, become the
// window (winLower .. winUpper) when both end values of y lie strictly inside it. flag is set to 1 when a
// run was processed, to 2 when the fallback ran (untouched otherwise). winClosing is not read. runs (may be
// null) is the caller's scratch for the run list.
// 1; 0 only when no memory (limits untouched).
std::int16_t freeFormNarrowLimits(const double* p, double* lw, double* uw, const double* y, const double* l2,
                                  const double* u2, const double* y2, double* kept, std::int32_t& flag, std::int32_t n,
                                  double winUpper, double winLower, double winLevel, std::int32_t winClosing,
                                  double margin, double offsetScale, double mindist, FreeFormRunList* runs = nullptr);

// Prepares the limits over samples firstIndex .. lastIndex of w: shrinks l1, u1 (by 0.15 of the smallest
// width capped at 10 when scale is 10, else by 0.1), fits y1 inside them, narrows copies (lw, uw, with kept
// the kept values) along y1, and fits w's values inside the narrowed limits (with the length fit's preset
// pointing at spare while it runs, when the narrowing processed runs). Both fits keep their first value.
// When both fits succeed the limits are narrowed once more along w's values and those are fitted again.
// The arrays hold an entry per sample of w, read from firstIndex on; only the start entries of windows are
// read. 1 when the first fit failed and w's values fitted inside the narrowed limits, or both fits succeeded
// and so did the fit after the second narrowing; 0 otherwise (also for a range outside w or no memory).
std::int16_t freeFormPrepareLimits(FreeLineCorridor& w, std::int32_t firstIndex, std::int32_t lastIndex, double scale,
                                   double mindist, const FreeFormLevelWindows& windows, double offsetScale, double* l1,
                                   double* u1, double* y1, double* lw, double* uw, double* kept, double* spare);

}  // namespace kx
