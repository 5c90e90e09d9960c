// The free-form corridor fitter: one entry with two methods. Mode 0 is the classic corridor fitter; mode 1
// fits a smooth curve value(parameter) that starts at a given value with a given direction, stays between
// the limits and ends at a given value (optionally with a given direction): straight runs at the ends,
// narrowed limits, a control polygon inside the corridor and a rational cubic spline over it, its weights
// raised and its long legs split until it lies inside; the spline's polyline is merged back into the
// corridor, which gains samples where the spline bends between the given ones.
// The head avoidance reaches the fitter through the fitter slot of OrientState (orient/orient_state.h),
// which installFreeFormFitter fills; the free-form switch there stays off in a run. The fitter reads the
// debug switches of freeform/freeform_debug.h and its stages set and clear the length fit's preset
// (orient/corridor_fit_state.h): calls must not overlap.
#pragma once

#include <cstdint>

#include "freeform/freeform_records.h"
#include "orient/corridor.h"

namespace kx {

// The result of a free-form fit that succeeded.
inline constexpr std::int16_t kFreeFormFitDone = 510;

// Counts of one free-form fit, for measurements, and a seam for tests.
struct FreeFormFitProbe {
  std::int32_t passes = 0;      // spline passes begun
  bool failPassChecks = false;  // tests: every pass's corridor check fails, the weights are not tried
  FreeSplineRecord spline;      // the accepted spline, once a pass succeeded
};

// The entry. 0 for a null corridor or fewer than 2 samples (nothing touched); else freeLineFillet2Run's code.
std::int16_t FreeLineFillet2(FreeLineCorridor* corridor, std::uint16_t mode, double ys, const double* svec, double ye,
                             const double* evec, double eps, double mindist);

// The dispatch. -1 for fewer than 2 samples. Mode 0: freeLineFitCorridor's code on the corridor's arrays
// (1, 400, 500; 0, -1, -3). Other modes: -3 when the limits cross somewhere (nothing written; touching
// limits pass). Mode 1 writes ys and ye into the first and last value (they stay on failure); with 2
// samples 510 when both lie within their limits (inclusive), else 0; with more, 510 when the free-form fit
// succeeded, else 0 (the corridor's samples and limits as before). Any other mode: 0. svec and evec are
// (parameter, value) directions or null; eps is the chord tolerance of the spline's polyline, mindist the
// smallest parameter distance between shifted samples of the limit narrowing.
std::int16_t freeLineFillet2Run(FreeLineCorridor* corridor, std::uint16_t mode, double ys, const double* svec,
                                double ye, const double* evec, double eps, double mindist,
                                FreeFormFitProbe* probe = nullptr);

// The free-form fit of the samples firstIndex .. lastIndex on a working copy of the corridor; the corridor's
// first and last value hold ys and ye. 1 when the spline was merged into the corridor (values rewritten,
// samples added with flag 1, eps as before); 0 when the fit failed (a direction too short, no scale, a
// stage that failed, eight failed passes, a failed linearisation, no memory; the corridor untouched); -1
// when the merge refused the spline (its ends off the corridor's).
std::int16_t freeLineFitFreeForm(FreeLineCorridor* corridor, double ys, const double* svec, double ye,
                                 const double* evec, std::int32_t firstIndex, std::int32_t lastIndex, double eps,
                                 double mindist, FreeFormFitProbe* probe = nullptr);

// Deletes the old dumps of the debug mode ("./out" and "spline.bnd" of the current directory); a missing
// file is no error.
void freeFormRemoveDumps();

// Puts FreeLineFillet2 into the fitter slot of OrientState. The run set-up calls it once per run, tests
// in their fixtures; the free-form switch is not touched.
void installFreeFormFitter();

}  // namespace kx
