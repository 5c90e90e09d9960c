/*
 * Finds and repairs the per-entry B and C windows of an angle list laid over a path section, entry
 * i going with point i. Each global pass samples a window per entry, marks the entries it cannot
 * serve with window state -1 and checks that neighbouring windows overlap. Failed entries are
 * gathered into runs, widened by kAngleRepairWidth and repaired run by run. B is repaired by
 * laying a new C across the run and sampling again, or by contact searches plus a C corridor fit.
 * C is repaired by shifting C toward the windows at the run's ends and lifting B along a ramp.
 */
#include "orient/angle_section_windows.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "collision/blend_ramp.h"
#include "geom/alloc_hook.h"
#include "geom/path_list.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "orient/angle_corridor_fit.h"
#include "orient/angle_windows.h"

namespace kx {

namespace {

constexpr double kHalfPi = kPi / 2.0;
constexpr double kMinBand = kAngleTol;
constexpr double kMinUpperB = kAngleTol;
// A C window whose bounds both lie below this in size counts as no window in angleRunShiftC.
constexpr double kEmptyWindow = kAngleTol;
// angleWindowsAllC gives up once more than this many entries failed and they also outnumber half
// the index reached.
constexpr int kGiveUpFailures = 200;

// The overlap rules of the window checks on one column pair; entry 0 has no previous entry.
int markNonOverlapping(AxisAngleList* list, const double* lo, const double* hi) {
  const int n = list->count;
  int marked = 0;
  // Two windows are apart when one's upper bound lies below the other's lower; touching windows
  // overlap. The last entry is never marked itself, only its neighbour n-2.
  for (int i = 0; i + 1 < n; ++i) {
    const bool prevApart = i > 0 && (hi[i - 1] < lo[i] || hi[i] < lo[i - 1]);
    const bool nextApart = hi[i + 1] < lo[i] || hi[i] < lo[i + 1];
    // Entries already at -1 stay failed: the pass only adds failures and never clears them.
    if (prevApart || nextApart) {
      list->entries[i].windowState = -2;
      marked = 1;
    }
  }
  for (int i = 0; i < n; ++i)
    if (list->entries[i].windowState == -2) list->entries[i].windowState = -1;
  // 0 when any entry was newly marked, else 1.
  return marked ? 0 : 1;
}

// The repair range of a run: 10 entries further on each side the flags name, clamped to the list.
void repairRange(const AxisAngleList* list, int s, int e, int flags, int* s2, int* e2) {
  *s2 = std::max((flags & 1) ? s - kAngleRepairWidth : s, 0);
  *e2 = std::min((flags & 2) ? e + kAngleRepairWidth : e, list->count - 1);
}

// Flags of a run from its widened range.
int runFlags(const AxisAngleList* list, int s, int e) {
  int flags = 0;
  // With a positive width, bit 1 is set unless the run starts at entry 0, and bit 2 unless it ends
  // at the last entry. These are the sides on which the range can widen.
  if (std::max(s - kAngleRepairWidth, 0) < s) flags |= 1;
  if (std::min(e + kAngleRepairWidth, list->count - 1) > e) flags |= 2;
  return flags;
}

// Every failed run, marked around its failures, handed to repairRun(s, e, flags) with the flags of the
// runs so far. 1, or 0 at the first run it cannot repair.
template <typename Repair>
int repairFailedRuns(AxisAngleList* list, Repair repairRun) {
  // Failures are spread to nearby entries first, so runs close together become one run and the
  // repaired stretch reaches past the failures.
  angleListMarkAroundFailures(list, kAngleRepairWidth);
  int flags = 0;
  // Flags accumulate over runs: once any run could widen on a side, every later run widens on that
  // side too. Each search starts past the previous run's end and sees the states the previous
  // repair left.
  for (int s = 0, e = 0; angleListNextFailedRun(list, &s, &e); s = e + 1) {
    flags |= runFlags(list, s, e);
    if (!repairRun(s, e, flags)) return 0;
  }
  return 1;
}

// Fraction of entry k's parameter between entries a and b, 0 when they share one; a at 2, b at 6
// and k at 3 give 0.25. C is therefore laid linearly by parameter, not by index.
double paramFraction(const AxisAngleList* list, int k, int a, int b) {
  const double pa = list->entries[a].param, pb = list->entries[b].param;
  return pb != pa ? (list->entries[k].param - pa) / (pb - pa) : 0.0;
}

// A C window searched at a B other than the entry's own: the window goes into the entry, its B stays.
template <class Search>
int atLiftedB(AxisAngleEntry& entry, double b, Search search) {
  // The search works on a copy, so only the C window, C and window state come back. Every other
  // field the search changes is dropped, B included.
  AxisAngleEntry probe = entry;
  probe.b = b;
  const int r = search(probe);
  entry.cLower = probe.cLower;
  entry.c = probe.c;
  entry.cUpper = probe.cUpper;
  entry.windowState = probe.windowState;
  return r;
}

// B windows [0, maxTilt] over [s, e], clipped to the band when it was applied.
void resetWindowsB(AxisAngleList* list, int s, int e, double maxTilt) {
  for (int i = s; i <= e; ++i) {
    AxisAngleEntry& en = list->entries[i];
    en.bLower = 0.0;
    en.bUpper = maxTilt;
    if (list->bandFlag) {
      en.bLower = std::max(en.bLower, en.bandLow);
      en.bUpper = std::min(en.bUpper, en.bandHigh);
    }
  }
}

// Clamps into the entry's B window; a window with bLower above bUpper gives bUpper.
void clampB(const AxisAngleEntry& entry, double* b) { *b = std::min(std::max(*b, entry.bLower), entry.bUpper); }

}  // namespace

// --- preparation ---

void angleListUnwrapC(AxisAngleList* list) {
  if (!list) return;
  auto lo = angleListColumn(list, AngleColumn::cLower);
  auto hi = angleListColumn(list, AngleColumn::cUpper);
  auto c = angleListColumn(list, AngleColumn::c);
  // All three columns are computed from the stored values before any is written back, since the
  // bound columns take their turns from the stored window middles. Without memory the list stays
  // unchanged.
  if (!lo || !hi || !c) return;
  for (int i = 0; i < list->count; ++i) {
    list->entries[i].cLower = lo[i];
    list->entries[i].cUpper = hi[i];
    list->entries[i].c = c[i];
  }
}

void angleListBandB(AxisAngleList* list, double band) {
  // A band below kMinBand, or NaN, is ignored and leaves bandFlag unset. Example: B 0.5 with band
  // 0.1 narrows the window to within [0.4, 0.6]. The band is kept so that later resets clip to it
  // again.
  if (!list || !(band >= kMinBand)) return;
  for (int i = 0; i < list->count; ++i) {
    AxisAngleEntry& e = list->entries[i];
    e.bandLow = e.b - band;
    e.bandHigh = e.b + band;
    e.bLower = std::max(e.bLower, e.bandLow);
    e.bUpper = std::min(e.bUpper, e.bandHigh);
  }
  list->bandFlag = 1;
}

void angleListResetB(AxisAngleList* list, double maxTilt) {
  if (!list) return;
  resetWindowsB(list, 0, list->count - 1, maxTilt);
}

void angleListGeometryC(AxisAngleList*, double) {}

// --- window checks and failed runs ---

int axisAngleListCheckWindows(AxisAngleList* list) {
  // Fewer than two entries have no neighbours and pass.
  if (!list || list->count < 2) return 1;
  std::vector<double> lo(list->count), hi(list->count);
  for (int i = 0; i < list->count; ++i) {
    lo[i] = list->entries[i].bLower;
    hi[i] = list->entries[i].bUpper;
  }
  return markNonOverlapping(list, lo.data(), hi.data());
}

int angleListCheckCWindows(AxisAngleList* list) {
  if (!list || list->count < 2) return 1;
  // The C bounds are compared after being made continuous. Windows [3.0, 3.2] and [-3.2, -3.0]
  // look apart, but the second moves a turn to about [3.083, 3.283] and overlaps. Out of memory
  // counts as a failed check.
  auto lo = angleListColumn(list, AngleColumn::cLower);
  auto hi = angleListColumn(list, AngleColumn::cUpper);
  if (!lo || !hi) return 0;
  return markNonOverlapping(list, lo.get(), hi.get());
}

void angleListMarkAroundFailures(AxisAngleList* list, int width) {
  if (!list) return;
  std::vector<std::pair<int, int>> runs;
  // Runs are collected before any state changes, so the marking below cannot merge them while they
  // are being found.
  for (int s = 0, e = 0; angleListNextFailedRun(list, &s, &e); s = e + 1) runs.emplace_back(s, e);
  if (runs.empty()) return;
  AxisAngleEntry* en = list->entries.get();
  // Before the first run, width - 1 entries are marked: width 10 and a run from 15 mark entries 6
  // to 14.
  for (int i = std::max(runs.front().first - (width - 1), 0); i < runs.front().first; ++i) en[i].windowState = -1;
  for (std::size_t r = 1; r < runs.size(); ++r) {
    // Gaps shorter than twice the width are filled, joining the runs: a run ending at 20 and one
    // starting at 35 fill 21 to 34.
    if (runs[r].first - runs[r - 1].second < 2 * width)
      for (int i = runs[r - 1].second + 1; i < runs[r].first; ++i) en[i].windowState = -1;
  }
  const int last = runs.back().second;
  // After the last run, the whole tail is marked when fewer than width entries remain, unless that
  // run ends at entry 0.
  if (last != 0 && list->count - 1 - last < width)
    for (int i = last + 1; i < list->count; ++i) en[i].windowState = -1;
}

int angleListNextFailedRun(const AxisAngleList* list, int* s, int* e) {
  if (!list) return 0;
  // The search starts at *s. When no further run exists, *s and *e are left as they were and 0 is
  // returned.
  int i = std::max(*s, 0);
  while (i < list->count && list->entries[i].windowState != -1) ++i;
  if (i >= list->count) return 0;
  *s = i;
  while (i + 1 < list->count && list->entries[i + 1].windowState == -1) ++i;
  *e = i;
  return 1;
}

// --- global B ---

int angleWindowsAllB(AxisAngleList* list, PathPointList* section) {
  // Entries are sampled in order because each is compared with the previous one's window. A failed
  // previous entry is not a neighbour to match.
  int result = 1;
  for (int i = 0; i < list->count; ++i) {
    AxisAngleEntry& e = list->entries[i];
    const double* p = section->point(i);
    int r = angleWindowSampleB(e, p);
    if (r > 0 && i > 0 && list->entries[i - 1].windowState != -1) {
      const AxisAngleEntry& prev = list->entries[i - 1];
      // When the sampled window misses the previous one, a window around a free B, bounded by the
      // list's maxTilt, is searched instead.
      if (e.bLower > prev.bUpper || prev.bLower > e.bUpper) r = angleWindowAroundFreeB(p, e, list->maxTilt);
    }
    // An upper bound below kMinUpperB leaves no room to tilt, so it counts as a failure even when
    // the search succeeded.
    if (r <= 0 || e.bUpper < kMinUpperB) {
      e.windowState = -1;
      result = 0;
    } else {
      e.windowState = 1;
    }
  }
  // The overlap check may add failures and turn an all-good pass into 0.
  if (!axisAngleListCheckWindows(list)) result = 0;
  return result;
}

int angleRunRepairBFromC(AxisAngleList* list, PathPointList* section, double limitUp, double limitDown, int s, int e,
                         int flags) {
  int s2 = 0, e2 = 0;
  repairRange(list, s, e, flags, &s2, &e2);
  AxisAngleEntry* en = list->entries.get();
  double cStart = en[s2].c, cEnd = en[e2].c, b = 0.0;
  // s2 at s means the range could not widen at its start, so the start entry is itself failed and
  // needs a free C found at its contact. A widened start keeps its entry's C. The end works the
  // same way, with a second try at pi/2 both ways.
  if (s2 >= s && angleFindFreeCAtContact(en[s2], section->point(s2), limitUp, limitDown, &cStart, &b) != 1) return 0;
  if (e2 <= e && angleFindFreeCAtContact(en[e2], section->point(e2), limitUp, limitDown, &cEnd, &b) != 1 &&
      angleFindFreeCAtContact(en[e2], section->point(e2), kHalfPi, kHalfPi, &cEnd, &b) != 1)
    return 0;
  // C is laid linearly by parameter between the two end values across the whole range.
  for (int k = s2; k <= e2; ++k) {
    const double t = paramFraction(list, k, s2, e2);
    en[k].c = cStart * (1.0 - t) + cEnd * t;
  }
  // The B windows were narrowed at the old C: at the new C they are searched afresh.
  resetWindowsB(list, s2, e2, list->maxTilt);
  // The first entry whose B sampling fails is marked -1 and the repair stops there. Entries before
  // it keep their new C and windows.
  for (int k = s2; k <= e2; ++k) {
    en[k].windowState = 0;
    if (angleWindowSampleB(en[k], section->point(k)) <= 0) {
      en[k].windowState = -1;
      return 0;
    }
  }
  return 1;
}

int angleWindowsRepairB(AxisAngleList* list, PathPointList* section, double limitUp, double limitDown) {
  return repairFailedRuns(list, [&](int s, int e, int flags) {
    return angleRunRepairBFromC(list, section, limitUp, limitDown, s, e, flags) != 0;
  });
}

int angleWindowsFallbackB(AxisAngleList* list, PathPointList* section, double limitUp, double limitDown,
                          int keepStart) {
  // Every entry gets a C and B from a contact search and then a C window around that C. The first
  // failure returns 0, with the entries before it already changed.
  for (int i = 0; i < list->count; ++i) {
    AxisAngleEntry& e = list->entries[i];
    double c = 0.0, b = 0.0;
    if (angleFindFreeCAtContact(e, section->point(i), limitUp, limitDown, &c, &b) != 1) return 0;
    e.c = c;
    e.b = b;
    if (angleWindowAroundC(e, section->point(i), limitUp, limitDown) != 1) return 0;
  }
  FitConstraints fit;
  fit.keepStart = keepStart;
  // The corridor fit lays one smooth C through the new windows. Any negative result, a colliding
  // midpoint included, fails the fallback. The B pass then runs again at the fitted C.
  if (angleCorridorFitCCore(list, section, fit) < 0) return 0;
  return angleWindowsAllB(list, section);
}

int angleWindowsGlobalB(AxisAngleList* list, PathPointList* section, double limitUp, double limitDown,
                        int repairAllowed, int keepStart) {
  // -1 for a missing list or section or differing counts, before anything changes.
  if (!list || !section || list->count != section->count) return -1;
  const int r = angleWindowsAllB(list, section);
  // No repair happens when the pass succeeded, when repair is not allowed, or when entry 0 itself
  // failed; the pass's 0 or 1 then stands. An empty list passes with 1.
  if (r != 0 || !repairAllowed || list->count == 0 || list->entries[0].windowState == -1) return r;
  if (angleWindowsRepairB(list, section, limitUp, limitDown)) return 2;
  // 2 means repaired, by runs or by the fallback. 0 means both failed, and the list keeps what
  // they changed.
  const int f = angleWindowsFallbackB(list, section, limitUp, limitDown, keepStart);
  return f > 0 ? 2 : f;
}

// --- global C ---

int angleWindowsAllC(AxisAngleList* list, PathPointList* section, double limitUp, double limitDown) {
  const int n = list->count;
  // The give-up is decided after the loop, in index order: counted as the entries finish, it would depend
  // on the schedule. The entries after it are put back as the search found them, so that every thread
  // count leaves the list alike.
  auto before = tryAllocArray<AxisAngleEntry>(static_cast<std::size_t>(std::max(n, 1)));
  if (!before) return -2;
  std::copy(list->entries.get(), list->entries.get() + n, before.get());
#pragma omp parallel for schedule(dynamic, 1)
  // Each iteration touches only its own entry and point. The searches run at the limits, then at
  // twice the limits, then at pi/2 both ways, and the first success gives the window.
  for (int i = 0; i < n; ++i) {
    // An exception must not leave an OpenMP parallel region, so each one is caught and turns its
    // entry into a failure.
    try {
      AxisAngleEntry& e = list->entries[i];
      const double* p = section->point(i);
      if (angleWindowSampleC(e, p, limitUp, limitDown) == 1 ||
          angleWindowSampleC(e, p, 2.0 * limitUp, 2.0 * limitDown) == 1 ||
          angleWindowSampleC(e, p, kHalfPi, kHalfPi) == 1) {
        e.windowState = 1;
        continue;
      }
      // The widest range searched becomes its window: the lift of the repair looks for a free C there.
      e.cLower = e.c - kHalfPi;
      e.cUpper = e.c + kHalfPi;
      angleWindowClampC(e.c, &e.cLower, &e.cUpper);
      e.windowState = -1;
    } catch (...) {
      list->entries[i].windowState = -1;
    }
  }
  int failures = 0;
  for (int i = 0; i < n; ++i) {
    if (list->entries[i].windowState != -1) continue;
    // Example: the 201st failure at index 300 gives up, since 201 > 150. At index 500 it does not,
    // since 201 is not above 250. On a give-up, the entries up to i keep the search's results.
    if (++failures > kGiveUpFailures && failures > i / 2) {
      std::copy(before.get() + i + 1, before.get() + n, list->entries.get() + i + 1);
      return -2;
    }
  }
  // With no failures, the C windows must still overlap along the list; the check may mark entries
  // and give 0.
  int r = failures > 0 ? 0 : 1;
  if (r > 0 && !angleListCheckCWindows(list)) r = 0;
  return r;
}

void angleRunEndOffsets(const AxisAngleList* list, int s, int e, int width, double* dStart, double* dEnd) {
  // Offset of entry k's C toward its window middle: 0 outside the list or when C already lies in
  // the window, and brought down one turn when above pi. Window [1, 2] with C 0 gives 1.5. The
  // entries read are s - width and e + width.
  auto offset = [list](int k) {
    if (k < 0 || k >= list->count) return 0.0;
    const AxisAngleEntry& en = list->entries[k];
    if (angleInCWindow(en, en.c)) return 0.0;
    double d = (en.cLower + en.cUpper) / 2.0 - en.c;
    if (d > kPi) d -= kTwoPi;
    return d;
  };
  *dStart = offset(s - width);
  *dEnd = offset(e + width);
}

void angleRunShiftC(AxisAngleList* list, int s2, int e2, double dStart, double dEnd) {
  // The two offsets blend linearly by parameter, so the range's start moves by dStart and its end
  // by dEnd. dStart 0.2 and dEnd 0 move the middle by 0.1.
  for (int k = s2; k <= e2; ++k) {
    AxisAngleEntry& en = list->entries[k];
    const double t = paramFraction(list, k, s2, e2);
    en.c += dStart * (1.0 - t) + dEnd * t;
    // An entry with a window whose C still falls outside is put at the window middle. Bounds both
    // below kEmptyWindow mean no window, and the shifted C stays.
    const bool window = std::fabs(en.cLower) >= kEmptyWindow || std::fabs(en.cUpper) >= kEmptyWindow;
    if (window && !angleInCWindow(en, en.c)) en.c = (en.cLower + en.cUpper) / 2.0;
  }
}

int angleRunLiftB(AxisAngleList* list, PathPointList* section, double limitUp, double limitDown, int s, int e,
                  int flags) {
  int s2 = 0, e2 = 0;
  repairRange(list, s, e, flags, &s2, &e2);
  AxisAngleEntry* en = list->entries.get();
  double below = 0.0, above = 0.0;
  // The largest room below and above the current B over the range bounds the lift amplitude the
  // search may use.
  for (int k = s2; k <= e2; ++k) {
    below = std::max(below, en[k].b - en[k].bLower);
    above = std::max(above, en[k].bUpper - en[k].b);
  }
  std::unique_ptr<BlendRamp, void (*)(BlendRamp*)> ramp(
      blendRampCreate(0.0, 1.0, en[s2].param, en[s].param, en[e].param, en[e2].param), blendRampFree);
  if (!ramp) return 0;
  double amplitude = 0.0;
  // Each entry's B is its own B plus the ramp at its parameter times the one amplitude shared by
  // the whole range.
  auto lifted = [&](int k) { return en[k].b + blendRampEvaluate(ramp.get(), en[k].param) * amplitude; };
  // The entry whose window the last amplitude search set: the next pass leaves it alone.
  auto anchor = [&](int k) {
    if (angleFindBLiftAmplitude(section->point(k), en[k], ramp.get(), below, above, &amplitude) != 1) return false;
    return atLiftedB(en[k], lifted(k), [&](AxisAngleEntry& probe) {
             return angleWindowAroundC(probe, section->point(k), limitUp, limitDown);
           }) == 1;
  };
  // The first anchor is the middle of the run; its amplitude search sets the lift every other
  // entry is tried at.
  int fixed = (s + e) / 2;
  if (!anchor(fixed)) return 0;
  for (int k = s2; k <= e2; ++k) {
    if (k == fixed) continue;
    double b = lifted(k);
    clampB(en[k], &b);
    const int r = atLiftedB(en[k], b, [&](AxisAngleEntry& probe) {
      return angleWindowSampleC(probe, section->point(k), limitUp, limitDown);
    });
    if (r == 1) continue;
    const double before = amplitude;
    if (!anchor(k)) return 0;
    // The same lift (only from 0, when the entry's own position is free): every window of the pass so
    // far holds, and a restart would fail here again without end. A new lift restarts the pass; from a
    // lift other than 0 the search steps before it tests, so the restarts end at the room.
    if (amplitude == before) continue;
    fixed = k;
    // k becomes s2 - 1, so the loop's increment restarts the pass at s2 with the new anchor.
    k = s2 - 1;
  }
  // B is written only once a pass has gone through without a new lift. The C windows the probes
  // found were written along the way, also when the repair fails.
  for (int k = s2; k <= e2; ++k) {
    double b = lifted(k);
    clampB(en[k], &b);
    en[k].b = b;
    en[k].windowState = 0;
  }
  return 1;
}

int angleWindowsRepairC(AxisAngleList* list, PathPointList* section, double limitUp, double limitDown) {
  return repairFailedRuns(list, [&](int s, int e, int flags) {
    int s2 = 0, e2 = 0;
    repairRange(list, s, e, flags, &s2, &e2);
    double d0 = 0.0, d1 = 0.0;
    angleRunEndOffsets(list, s, e, kAngleRepairWidth, &d0, &d1);
    angleRunShiftC(list, s2, e2, d0, d1);
    return angleRunLiftB(list, section, limitUp, limitDown, s, e, flags) != 0;
  });
}

int angleRunRepairC(AxisAngleList* list, PathPointList* section, int s, int e, double limitUp, double limitDown) {
  // Repairs a single run with its own flags, not those accumulated over a list's runs. Invalid
  // bounds give 0 before anything changes.
  if (!list || !section || s < 0 || e < s || e >= list->count) return 0;
  const int flags = runFlags(list, s, e);
  int s2 = 0, e2 = 0;
  repairRange(list, s, e, flags, &s2, &e2);
  double d0 = 0.0, d1 = 0.0;
  angleRunEndOffsets(list, s, e, kAngleRepairWidth, &d0, &d1);
  angleRunShiftC(list, s2, e2, d0, d1);
  return angleRunLiftB(list, section, limitUp, limitDown, s, e, flags);
}

int angleWindowsGlobalC(AxisAngleList* list, PathPointList* section, double limitUp, double limitDown,
                        int repairAllowed) {
  if (!list || !section || list->count != section->count) return -1;
  const int r = angleWindowsAllC(list, section, limitUp, limitDown);
  // -1 also when the C pass gave up or ran out of memory. Otherwise 2 for a repaired failing pass,
  // else the pass's 0 or 1; a failed repair leaves its changes in the list.
  if (r < 0) return -1;
  if (r == 0 && repairAllowed && angleWindowsRepairC(list, section, limitUp, limitDown)) return 2;
  return r;
}

int angleRunRepairBByC(AxisAngleList* list, PathPointList* section, int s, int e, double limitUp, double limitDown) {
  if (!list || !section || s < 0 || e < s || e >= list->count) return 0;
  AxisAngleEntry* en = list->entries.get();
  const int n = list->count;
  double b = 0.0;
  int left = -1;
  // left is the last entry of state 1 before the first failed entry from s on; when s itself
  // failed, it stays -1.
  for (int i = s; i <= e && en[i].windowState != -1; ++i)
    if (en[i].windowState == 1) left = i;
  double cLeft = 0.0;
  // A run at the list's start has no entry before it, so entry 0's C is searched at its contact
  // instead. Otherwise the entry before s supplies C.
  if (left < 0 && s == 0) {
    left = 0;
    if (angleFindFreeCAtContact(en[0], section->point(0), limitUp, limitDown, &cLeft, &b) != 1) return 0;
  } else {
    if (left < 0) left = s - 1;
    cLeft = en[left].c;
  }
  int right = -1;
  for (int i = e; i >= s && en[i].windowState != -1; --i)
    if (en[i].windowState == 1) right = i;
  double cRight = 0.0;
  if (right < 0 && e == n - 1) {
    right = n - 1;
    if (angleFindFreeCAtContact(en[right], section->point(right), limitUp, limitDown, &cRight, &b) != 1) return 0;
  } else {
    if (right < 0) right = e + 1;
    cRight = en[right].c;
  }
  // When the range holds no failure, left can end past right; the swap keeps the loop ascending.
  if (left > right) std::swap(left, right), std::swap(cLeft, cRight);
  // The end entries keep their C exactly, since t is 0 and 1 there, and the entries between get C
  // by parameter.
  for (int k = left; k <= right; ++k) {
    const double t = paramFraction(list, k, left, right);
    en[k].c = cLeft * (1.0 - t) + cRight * t;
  }
  return 1;
}

// --- links between neighbours ---

int angleWindowLinkB(AxisAngleList* list, PathPointList* section) {
  // Runs in order, so a replaced window is the one the next entry is compared with. Returns -1 at
  // the first entry whose window around a free B cannot be found.
  for (int i = 1; i < list->count; ++i) {
    const AxisAngleEntry& a = list->entries[i - 1];
    AxisAngleEntry& b = list->entries[i];
    if (b.bLower > a.bUpper || a.bLower > b.bUpper)
      if (angleWindowAroundFreeB(section->point(i), b, list->maxTilt) != 1) return -1;
  }
  return 1;
}

int angleCheckBSteps(AxisAngleList* list, PathPointList* section) {
  int result = 1;
  for (int i = 1; i < list->count; ++i) {
    const AxisAngleEntry& a = list->entries[i - 1];
    AxisAngleEntry& b = list->entries[i];
    // B steps below kAngleBStepCheck, and NaN steps, are not checked.
    if (!(std::fabs(b.b - a.b) >= kAngleBStepCheck)) continue;
    double mid[3];
    vec3LinearCombination(0.5, section->point(i - 1), 0.5, section->point(i), mid);
    // The midpoint of the two points is tested at the mean C and mean B. A collision fails the
    // later entry and the result, and the scan goes on.
    if (!anglePositionFree(mid, (a.c + b.c) / 2.0, (a.b + b.b) / 2.0)) {
      b.windowState = -1;
      result = 0;
    }
  }
  return result;
}

}  // namespace kx
