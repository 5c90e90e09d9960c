#include "freeform/tangent_runs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "freeform/corridor_geometry.h"
#include "freeform/freeform_debug.h"
#include "geom/tolerances.h"
#include "orient/corridor_arrays.h"

namespace kx {

namespace {

// Window and run slots.
constexpr int kStart = 0;
constexpr int kEnd = 1;

// An end run shorter than this leaves the spline no room to turn into the corridor.
constexpr double kMinRunLength = 0.35;
// A direction with a larger parameter component is walked as a line; a steeper one starts with a step.
constexpr double kWalkedParam = 0.005;
// A run that cannot leave its end sample gets a near-vertical step up to this parameter component, a
// limit intersection beyond it.
constexpr double kSteppedParam = 0.05;
// The most a run or a step changes the value, and the longest level run.
constexpr double kMaxChange = 5.0;
// A target level nearer to the end value than this is not worth a run.
constexpr double kTargetReach = 0.35;
// A run to the target shorter than this is too short to be worth it; one longer than the line's own run
// by more than the slack leaves the corridor.
constexpr double kShortTargetRun = 1.0;
constexpr double kRunSlack = 0.1;
// A direction flatter than this whose run is longer than kLongLevelRun is shortened to kMaxChange.
constexpr double kFlatDirection = 0.1;
constexpr double kLongLevelRun = 10.0;
// Where a run end meets a sample: closer than this in parameter counts as on it.
constexpr double kRunTol = 1e-6;
// A run changing the value by no more than this is level.
constexpr double kLevelRun = 10.0 * kRunTol;
// A run end becomes a sample of its own when the next sample is this far from it in value (a sloped run),
// or this far and the previous one kRunEndNearGap far in parameter (a level run).
constexpr double kRunEndGap = 0.1;
constexpr double kRunEndNearGap = 0.05;
// How far a window's bound moves beyond the end value when the run stops short of the window.
constexpr double kWindowNudge = 0.1;
// A steep step never spans more parameter than this.
constexpr double kMaxStepParam = 0.005;
// A step smaller than this goes to the limit itself.
constexpr double kMinStepRise = 1.0;
// The limit intersection: a line nearly parallel to the offset limit, or meeting it closer than
// kMinHitDistance to the end value, gives no usable run.
constexpr double kMinCrossing = 0.001;
constexpr double kMinHitDistance = 0.99;

// One end of the corridor as the runs see it.
struct RunEnd {
  std::int32_t at;      // the end sample
  std::int32_t inward;  // +1 at the start, -1 at the end
  double y;             // the end value
  const double* dir;    // the unit direction, pointing inwards
  double target;        // the level the run aims at
};

// The run of an end fitted to the samples: its extent (dp, dv) from the end sample, and the sample k
// where it stops. result 1: the run end lies between samples; 2: it was moved onto sample k.
struct RunShape {
  std::int16_t result;
  std::int32_t k;
  double dp;
  double dv;
};

void dumpValues(const FreeLineCorridor& w, const double* values, const char* name) {
  const std::string file = std::string(kFreeFormDumpDir) + "/" + name;
  fitterDumpHook(file.c_str(), w.param.get(), values, w.count, 0.0, kFreeFormDumpLayer, kFreeFormDumpColour);
}

// The empty marker file that tells a debugging user why the runs failed.
void markRunFailure() {
  const std::string file = std::string(kFreeFormDumpDir) + "/minlen_fail.bnd";
  if (std::FILE* f = std::fopen(file.c_str(), "a+")) std::fclose(f);
}

bool insertSample(FreeLineCorridor& w, double t, double v) { return freeLineCorridorInsert(&w, t, v) == 1; }

// Sweeps the window of one end over s .. e. Returns whether the band closed.
bool sweepWindow(const FreeLineCorridor& w, std::int32_t s, std::int32_t e, int end, double y, const double* dir,
                 double margin, FreeFormLevelWindows& windows) {
  double lo = 0.0, hi = 0.0, level = 0.0;
  std::int32_t index = -1;
  const bool closed = corridorPinchScan(w.param.get() + s, w.lower.get() + s, w.upper.get() + s, e - s + 1, end, margin,
                                        lo, hi, level, index) == 1;
  windows.lower[end] = lo;
  windows.upper[end] = hi;
  if (closed) {
    windows.closing[end] = s + index;
    windows.level[end] = level;
    return true;
  }
  // An open band: a value coming from beyond it along the direction settles on the bound it meets.
  const double dv = dir ? dir[1] : 0.0;
  windows.closing[end] = end == kStart ? s : e;
  if (hi < y && dv < 0.0)
    windows.level[end] = hi;
  else if (lo > y && dv > 0.0)
    windows.level[end] = lo;
  else
    windows.level[end] = (lo + hi) / 2.0;
  return false;
}

double runTarget(const FreeFormLevelWindows& windows, int end, bool closed, const double* dir) {
  if (!closed && dir[1] != 0.0) return dir[1] < 0.0 ? windows.lower[end] : windows.upper[end];
  return windows.level[end];
}

// The near-vertical step at an end whose run cannot leave its sample: the value v it climbs or falls to
// and the parameter offset dp (signed inwards) it takes.
void steepStep(const FreeLineCorridor& w, const RunEnd& end, double d, double& dp, double& v) {
  const std::int32_t j = end.at;
  const double rise = end.target - end.y;
  if (end.dir[1] > 0.0) {
    if (rise > kTargetReach && rise <= kMaxChange) {
      v = end.target;
    } else {
      v = w.upper[j] - d;
      if (v - end.y < kMinStepRise) v = w.upper[j];
      v = std::min(v, end.y + kMaxChange);
    }
  } else {
    if (rise < -kTargetReach && std::fabs(rise) <= kMaxChange) {
      v = end.target;
    } else {
      v = w.lower[j] + d;
      if (end.y - v < kMinStepRise) v = w.lower[j];
      v = std::max(v, end.y - kMaxChange);
    }
  }
  dp = std::min(std::fabs(v - end.y) * std::fabs(end.dir[0] / end.dir[1]), kMaxStepParam);
  const double gap = std::fabs(w.param[j + end.inward] - w.param[j]);
  if (!(gap > dp)) dp = gap / 2.0;
  dp *= end.inward;
}

// Where the line from the end value along the direction meets the limit of `side` (0 lower, 1 upper)
// moved inwards by d, within the first interval inwards from the end; the limit at the end sample is held
// within kMaxChange of the end value. False when the end value does not lie strictly inside that limit,
// the line runs nearly parallel to it, meets it too close, or beyond the interval.
bool limitIntersection(const FreeLineCorridor& w, const RunEnd& end, std::int32_t side, double d, double& px,
                       double& py) {
  const std::int32_t j = end.at, o = j + end.inward;
  auto offset = [&](std::int32_t i) { return side == 0 ? w.lower[i] + d : w.upper[i] - d; };
  double atEnd = offset(j);
  if (std::fabs(atEnd - end.y) > kMaxChange) atEnd = side == 0 ? end.y - kMaxChange : end.y + kMaxChange;
  if (side == 0 ? !(end.y > atEnd) : !(end.y < atEnd)) return false;
  const double dt = w.param[o] - w.param[j];
  if (dt == 0.0) return false;
  const double dp = end.dir[0], dv = end.dir[1];
  const double q = (offset(o) - atEnd) * dp / dt - dv;
  if (!(std::fabs(q) >= kMinCrossing)) return false;
  const double along = (end.y - atEnd) / q;
  if (!(along >= kMinHitDistance)) return false;
  const double fraction = along * dp / dt;
  if (!(fraction >= 0.0 && fraction <= 1.0)) return false;
  px = w.param[j] + along * dp;
  py = end.y + along * dv;
  return true;
}

// The run's extent from the end sample before it meets the samples: to the target level when the
// direction leads there, else the run to the line's exit (param, value at `exit`) scaled by f, held to
// a value change of kMaxChange.
void runExtent(const FreeLineCorridor& w, const RunEnd& end, std::int32_t exit, double f, double& dp, double& dv) {
  const double* dir = end.dir;
  const double p0 = w.param[end.at], v0 = w.value[end.at];
  const double ep = w.param[exit] - p0, ev = w.value[exit] - v0;
  const double len = std::hypot(ep, ev);
  const double rise = end.target - end.y;
  if ((dir[1] < 0.0 && rise <= -kTargetReach) || (dir[1] > 0.0 && rise >= kTargetReach)) {
    dv = end.target - v0;
    dp = dv * dir[0] / dir[1];
    const double l = std::hypot(dp, dv);
    if (!(l < kShortTargetRun || std::fabs(dv) > kMaxChange || l > len + kRunSlack)) return;
    if (std::fabs(ev) * f > kMaxChange)
      f = kMaxChange / std::fabs(ev);
    else if (len > kMaxChange)
      f = kMaxChange / len;
  } else if (std::fabs(dir[1]) >= kFlatDirection || ep == 0.0) {
    if (std::fabs(ev) * f > kMaxChange) f = kMaxChange / std::fabs(ev);
  } else if (std::fabs(ep) > kLongLevelRun) {
    f = kMaxChange / std::fabs(ep);
  }
  dp = f * ep;
  dv = f * ev;
}

// Whether sample parameter p lies short of the run end (p0 + dp, on the run's way from p0) by more than
// the tolerance. Written without the quotient: a run of no parameter extent has nothing short of its end.
bool shortOfRunEnd(double p, double p0, double dp, double dv) {
  return std::fabs((p - p0) * dv) < (std::fabs(dv) - kRunTol) * std::fabs(dp);
}

RunShape shapeStartRun(const FreeLineCorridor& w, const RunEnd& end, std::int32_t exit, double f) {
  double dp = 0.0, dv = 0.0;
  runExtent(w, end, exit, f, dp, dv);
  if (std::fabs(dv) <= kLevelRun) dv = 0.0;
  const std::int32_t s = end.at;
  const double p0 = w.param[s], runEnd = p0 + dp;
  auto before = [&](std::int32_t k) {
    return dv == 0.0 ? w.param[k] < runEnd - kRunTol : shortOfRunEnd(w.param[k], p0, dp, dv);
  };
  std::int32_t k = exit;
  while (k > s && !before(k)) --k;
  if (std::fabs(w.param[k] - runEnd) >= kRunTol) return {1, k, dp, dv};
  // The run end falls on sample k: the run ends there.
  const double np = w.param[k] - p0;
  return {2, k, np, dp != 0.0 ? np * dv / dp : dv};
}

RunShape shapeEndRun(const FreeLineCorridor& w, const RunEnd& end, std::int32_t exit, double f) {
  double dp = 0.0, dv = 0.0;
  runExtent(w, end, exit, f, dp, dv);
  if (std::fabs(dv) <= kLevelRun) dv = 0.0;
  const std::int32_t e = end.at;
  const double p0 = w.param[e], runEnd = p0 + dp;
  auto within = [&](std::int32_t k) {
    return dv == 0.0 ? w.param[k] > runEnd - kRunTol : shortOfRunEnd(w.param[k], p0, dp, dv);
  };
  std::int32_t k = exit;
  while (k < e && !within(k)) ++k;
  if (std::fabs(w.param[k] - runEnd) >= kRunTol) return {1, k, dp, dv};
  double np = 0.0;
  std::int16_t result = 1;
  if (w.param[k] <= runEnd && k < e) {
    // A sample just short of the run end: the run ends just beyond it, or halfway to the next sample.
    if (w.param[k + 1] - w.param[k] <= kRunTol) {
      np = w.param[k] + kRunTol - p0;
    } else {
      ++k;
      np = (w.param[k - 1] + w.param[k]) / 2.0 - p0;
    }
  } else {
    np = w.param[k] - p0;
    result = 2;
  }
  return {result, k, np, dp != 0.0 ? np * dv / dp : dv};
}

// Whether the run end (ep, ev) needs a sample of its own between the sample `onRun` on the run's side of it
// and the sample `beyond` on the other side.
bool runEndNeedsSample(const FreeLineCorridor& w, std::int32_t onRun, std::int32_t beyond, double ep, double ev,
                       double dv) {
  if (dv != 0.0) return std::fabs(w.value[beyond] - ev) > kRunEndGap;
  return std::fabs(w.param[beyond] - ep) > kRunEndGap && std::fabs(w.param[onRun] - ep) > kRunEndNearGap;
}

// Whether the run end's parameter ep is sample j's own (as the corridor's insertion tells parameters
// apart): a sample inserted there would repeat its parameter, and the fits have no slope across it.
bool onSample(const FreeLineCorridor& w, std::int32_t j, double ep) { return std::fabs(w.param[j] - ep) < kParamTol; }

double runLength(const FreeLineCorridor& w, std::int32_t a, std::int32_t b) {
  return std::hypot(w.param[b] - w.param[a], w.value[b] - w.value[a]);
}

// Where the line walk from `from` towards `to` ended.
struct LineExit {
  std::int16_t result;  // as corridorTangentLine
  std::int32_t index;   // sample index
  std::int32_t side;    // 0 the line left at the bottom, 1 at the top
  bool stayed;          // the line never left the corridor
};

LineExit walkLine(const FreeLineCorridor& w, double* values, std::int32_t s, std::int32_t from, std::int32_t to,
                  double y, const double* dir, double margin) {
  double hitValue = 0.0;
  std::int32_t hit = from - s, side = 0;
  const std::int16_t r = corridorTangentLine(w.param.get() + s, w.lower.get() + s, w.upper.get() + s, values + s,
                                             margin, y, dir, from - s, to - s, hitValue, hit, side);
  // The walk counts from s; a line that never left stops at the far sample with result 0.
  return {r, s + hit, side, r == 0 && s + hit == to};
}

// Where the line walk from one end left the corridor. A direction whose parameter share is no more than
// kWalkedParam is not walked: its run starts with a step.
struct EndWalk {
  std::int32_t index;  // the sample where the line left, the end itself when not walked
  std::int32_t side;   // the limit a run from the end meets: 0 lower, 1 upper
  bool steep;          // not walked
  bool stayed;         // the line never left the corridor
};

// The walk from end `from` towards `to` into `values`, `share` the direction's parameter share as the
// end reads it. False when the walk failed.
bool walkFromEnd(const FreeLineCorridor& w, double* values, std::int32_t s, std::int32_t from, std::int32_t to,
                 double y, const double* dir, double share, double margin, EndWalk& walk) {
  if (!(share > kWalkedParam)) {
    walk.steep = true;
    return true;
  }
  const LineExit out = walkLine(w, values, s, from, to, y, dir, margin);
  if (out.result < 0) return false;
  walk.index = out.index;
  if (out.stayed)
    walk.stayed = true;
  else
    walk.side = out.side;
  return true;
}

// The free interval between the two runs as their placement moves it; e is the corridor's last sample,
// grown by every sample a run inserts.
struct RunState {
  std::int32_t s;
  std::int32_t& e;
  std::int32_t i0, i1;   // the interval's first and last sample
  double yFirst, yLast;  // the values there
  bool changed;
};

// The sample a run that cannot leave its end starts with: a near-vertical step when the direction's
// parameter share (as the end reads it) is small, else where the line meets the limit of `side`. False
// when the line meets no limit or memory runs out.
bool insertEndStep(FreeLineCorridor& w, const RunEnd& end, double share, std::int32_t side, double d, bool dumps) {
  double dp = 0.0, v = 0.0;
  if (share <= kSteppedParam) {
    steepStep(w, end, d, dp, v);
    dp += w.param[end.at];
  } else if (!limitIntersection(w, end, side, d, dp, v)) {
    if (dumps) markRunFailure();
    return false;
  }
  return insertSample(w, dp, v);
}

// A shaped run's end: on sample k (result 2) that sample takes the run's value; between samples it gets a
// sample of its own beyond k when it needs one (`inserted`). False when memory runs out.
bool settleRunEnd(FreeLineCorridor& w, const RunEnd& end, const RunShape& run, RunState& st, bool& inserted) {
  inserted = false;
  const std::int32_t k = run.k;
  if (run.result == 2) {
    w.value[k] = w.value[end.at] + run.dv;
    st.changed = true;
    return true;
  }
  const double ep = w.param[end.at] + run.dp, ev = w.value[end.at] + run.dv;
  const std::int32_t beyond = k + end.inward;
  if (beyond < st.s || beyond > st.e || onSample(w, beyond, ep) || !runEndNeedsSample(w, k, beyond, ep, ev, run.dv))
    return true;
  if (!insertSample(w, ep, ev)) return false;
  ++st.e;
  st.changed = true;
  inserted = true;
  return true;
}

// The value of the end's line at sample k; `at` is the end sample's index now (a sample inserted before
// it moves it).
double lineValueAt(const FreeLineCorridor& w, const RunEnd& end, std::int32_t at, std::int32_t k) {
  return end.y + (w.param[k] - w.param[at]) * end.dir[1] / end.dir[0];
}

// A run that stops short of a window it falls or climbs into lets that window reach back to the end.
void nudgeWindow(FreeFormLevelWindows& windows, int slot, const RunEnd& end, double runValue) {
  if (windows.upper[slot] < end.y && end.dir[1] < 0.0 && runValue < windows.upper[slot])
    windows.upper[slot] = end.y + kWindowNudge;
  if (windows.lower[slot] > end.y && end.dir[1] > 0.0 && runValue < windows.lower[slot])
    windows.lower[slot] = end.y - kWindowNudge;
}

// The start run from sample s to the interval's first sample. False when it cannot be laid.
bool placeStartRun(FreeLineCorridor& w, const RunEnd& start, const EndWalk& walk, double factor, double d, bool dumps,
                   FreeFormLevelWindows& windows, RunState& st) {
  const std::int32_t s = st.s;
  if (st.i0 == s) {
    if (!insertEndStep(w, start, start.dir[0], walk.side, d, dumps)) return false;
    ++st.e;
    st.i0 = s + 1;
    ++st.i1;
    st.yFirst = w.value[st.i0];
    st.yLast = w.value[st.i1];
    st.changed = true;
  } else {
    const RunShape run = shapeStartRun(w, start, st.i0, factor);
    bool inserted = false;
    if (!settleRunEnd(w, start, run, st, inserted)) return false;
    if (inserted) ++st.i1;
    std::int32_t k = run.k;
    // The inserted run end, or the first sample past the run end.
    if (run.result != 2 && k < st.e) ++k;
    st.i0 = k;
    st.yFirst = lineValueAt(w, start, s, st.i0);
    nudgeWindow(windows, kStart, start, st.yFirst);
    w.value[st.i0] = st.yFirst;
  }
  if (runLength(w, s, st.i0) < kMinRunLength) {
    if (dumps) markRunFailure();
    return false;
  }
  return true;
}

// The end run from sample e back to the interval's last sample. False when it cannot be laid.
bool placeEndRun(FreeLineCorridor& w, const RunEnd& finish, const EndWalk& walk, double factor, double d, bool dumps,
                 FreeFormLevelWindows& windows, RunState& st) {
  const double share = std::fabs(finish.dir[0]);
  if (st.i1 == st.e) {
    if (!insertEndStep(w, finish, share, walk.side, d, dumps)) return false;
    ++st.e;
    st.i1 = st.e - 1;
    // The step reads both run values back from the corridor, the intersection only the end's.
    if (share <= kSteppedParam) st.yFirst = w.value[st.i0];
    st.yLast = w.value[st.i1];
    st.changed = true;
  } else {
    const RunShape run = shapeEndRun(w, finish, st.i1, factor);
    bool inserted = false;
    if (!settleRunEnd(w, finish, run, st, inserted)) return false;
    std::int32_t k = run.k;
    // The last sample short of the run end: the free interval stops before it.
    if (run.result != 2) --k;
    // The free interval keeps at least its first two samples.
    if (k <= st.i0) k = std::min(st.i0 + 1, st.e);
    st.i1 = k;
    st.yLast = lineValueAt(w, finish, st.e, st.i1);
    nudgeWindow(windows, kEnd, finish, st.yLast);
    w.value[st.i1] = st.yLast;
  }
  if (runLength(w, st.i1, st.e) < kMinRunLength) {
    if (dumps) {
      dumpValues(w, w.value.get(), "pout_inters3.bnd");
      markRunFailure();
    }
    return false;
  }
  return true;
}

std::int16_t tangentRuns(FreeLineCorridor& w, double ys, const double* sdir, double ye, const double* edir, double d,
                         double x, std::int32_t s, std::int32_t& e, FreeFormRuns& runs, FreeFormLevelWindows& windows) {
  const bool dumps = freeFormDebugSwitches().stageDumps != 0;
  if (dumps) dumpValues(w, w.value.get(), "pout_check1.bnd");

  const bool startClosed = sweepWindow(w, s, e, kStart, ys, sdir, x, windows);
  const bool endClosed = sweepWindow(w, s, e, kEnd, ye, edir, x, windows);
  if (dumps) dumpValues(w, w.value.get(), "pout_check2.bnd");

  // The end run is laid into a copy so that the start run's values survive where the two overlap.
  std::vector<double> work(w.value.get(), w.value.get() + w.count);
  // The share of the line's own run a start run takes when it has no target; halved when a line never
  // leaves the corridor.
  double startFactor = 1.0;
  const double endFactor = 1.0;
  // Without a walk that left, a run meets the limit its direction heads for. The start reads its
  // direction's parameter share signed, the end its size.
  EndWalk startWalk{s, sdir && sdir[1] > 0.0 ? 1 : 0, false, false};
  EndWalk endWalk{e, edir && edir[1] > 0.0 ? 1 : 0, false, false};
  if (sdir && !walkFromEnd(w, w.value.get(), s, s, e, ys, sdir, sdir[0], d, startWalk)) return 0;
  if (startWalk.stayed) {
    w.value[e] = ye;
    startFactor = 0.5;
  }
  if (dumps) dumpValues(w, w.value.get(), "pout_inters1.bnd");
  if (edir && !walkFromEnd(w, work.data(), s, e, s, ye, edir, std::fabs(edir[0]), d, endWalk)) return 0;
  if (endWalk.stayed) {
    w.value[s] = ys;
    startFactor = 0.5;
  }
  if (dumps) dumpValues(w, work.data(), "pout_inters2.bnd");

  RunState st{s, e, startWalk.index, endWalk.index, ys, ye, false};
  if (sdir && edir && st.i0 >= st.i1) {
    // The runs overlap: the free interval shrinks to two samples between them.
    if (st.i0 < e) {
      st.i0 = (st.i0 + st.i1) / 2;
      st.i1 = st.i0 + 1;
    } else {
      st.i0 = startWalk.steep ? s : std::max(e - 2, s);
      st.i1 = endWalk.steep ? e : std::max(e - 1, s);
    }
    st.yFirst = w.value[st.i0];
    st.yLast = work[static_cast<std::size_t>(st.i1)];
    startFactor = 1.0;
  }
  for (std::int32_t k = st.i1; k <= e; ++k) w.value[k] = work[static_cast<std::size_t>(k)];
  if (dumps) dumpValues(w, w.value.get(), "pout_merge.bnd");

  if (!sdir) {
    st.i0 = s;
    st.yFirst = ys;
    w.value[s] = ys;
  } else {
    const RunEnd start{s, 1, ys, sdir, runTarget(windows, kStart, startClosed, sdir)};
    if (!placeStartRun(w, start, startWalk, startFactor, d, dumps, windows, st)) return 0;
  }
  if (!edir) {
    st.i1 = e;
    st.yLast = ye;
    w.value[e] = ye;
  } else {
    const RunEnd finish{e, -1, ye, edir, runTarget(windows, kEnd, endClosed, edir)};
    if (!placeEndRun(w, finish, endWalk, endFactor, d, dumps, windows, st)) return 0;
  }
  if (dumps) dumpValues(w, w.value.get(), "pout_inters3.bnd");

  runs.i0 = st.i0;
  runs.i1 = st.i1;
  runs.yFirst = st.yFirst;
  runs.yLast = st.yLast;
  runs.changed = st.changed;
  return st.changed ? 2 : 1;
}

}  // namespace

std::int16_t freeFormTangentRuns(FreeLineCorridor& w, double ys, const double* svec, bool hasStart, double ye,
                                 const double* evec, bool hasEnd, double d, double x, std::int32_t firstIndex,
                                 std::int32_t& lastIndex, FreeFormRuns& runs, FreeFormLevelWindows& windows) {
  if (firstIndex < 0 || lastIndex <= firstIndex || lastIndex >= w.count) return 0;
  if (!w.param || !w.lower || !w.upper || !w.value) return 0;
  if ((hasStart && !svec) || (hasEnd && !evec)) return 0;
  try {
    return tangentRuns(w, ys, hasStart ? svec : nullptr, ye, hasEnd ? evec : nullptr, d, x, firstIndex, lastIndex, runs,
                       windows);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace kx
