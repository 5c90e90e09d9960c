#include "fillet/iso_curve.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "collision/axial_lift.h"
#include "collision/radial_grid.h"
#include "fillet/meridian.h"
#include "fillet/platform_surface.h"
#include "fillet/turn_angle.h"
#include "geom/mat4.h"
#include "geom/path_list.h"
#include "geom/polyline3d.h"
#include "geom/task_split.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "settings/cycle_parameters.h"

namespace kx {

namespace {

// The finest refinement step: a model's clearance above it does not coarsen the split.
constexpr double kMinStepCap = 0.01;
// Handed to the turn-angle test, which reads its limit from the fillet state instead.
constexpr double kTurnAngleUnread = 5.0;
// The flag byte of every traced point.
constexpr std::uint8_t kTraceFlag = 1;
// The attribute code of every traced point.
constexpr std::uint8_t kTraceCode = 1;
const double kGapAxis[3] = {0.0, 0.0, 1.0};

// One station: the point, the axis slot (touched point or the gap axis) and the contact search's result.
struct Station {
  double t = 0.0;
  double point[3] = {0.0, 0.0, 0.0};
  double axis[3] = {0.0, 0.0, 1.0};
  int result = 0;
  bool failed = false;  // the sampling threw (out of memory inside a service): the trace fails
};

// A contact search that answered no or failed leaves a gap at the probe's end, never an unset contact.
void settle(Station& s) {
  if (s.result <= 0) vec3Copy(s.axis, kGapAxis);
}

PointAttr attrOf(const Station& s) {
  PointAttr a;
  a.code = kTraceCode;
  a.kind = s.result > 0 ? kKindNormal : kKindGap;
  return a;
}

// Parameters t0, t0 + step, ... while below tEnd + step - 1e-5, the one beyond tEnd set to tEnd.
std::vector<double> stationParams(double t0, double tEnd, double step) {
  std::vector<double> ts;
  for (double t = t0; t < tEnd + step - kParamTol; t += step) {
    if (t > tEnd) t = tEnd;
    ts.push_back(t);
  }
  return ts;
}

// One sample into s; never throws.
template <class Sample>
void takeSample(const Sample& sample, Station& s) {
  try {
    s.result = sample(s.t, s.point, s.axis);
    settle(s);
  } catch (...) {
    s.failed = true;
  }
}

// A station's sampling: not started, started (by a task or by the trace), done, or dropped unstarted.
constexpr int kStationQueued = 0;
constexpr int kStationRunning = 1;
constexpr int kStationDone = 2;
constexpr int kStationDropped = 3;

// The stations of a trace, sampled side by side. Inside a parallel region of more than one thread each
// station after the first is a task of the team, which the trace takes itself when it needs the station
// before any thread has started it; elsewhere every station is sampled when it is taken. The team (may be
// null) counts the tasks queued or running. The trace's refinement follows the stations as they come.
template <class Sample>
class StationSamples {
 public:
  StationSamples(std::vector<Station>& st, const Sample& sample, TraceTeam* team)
      : st_(st), sample_(sample), team_(team), state_(std::make_unique<std::atomic<int>[]>(st.size())) {
    const std::size_t n = st.size();
    if (n < 2 || !omp_in_parallel() || omp_get_num_threads() < 2) return;
    tasks_ = true;
    if (team_) team_->pending.fetch_add(static_cast<int>(n - 1), std::memory_order_relaxed);
    Station* const st0 = st.data();
    std::atomic<int>* const state = state_.get();
    const Sample* const sampler = &sample;
    TraceTeam* const counter = team;
    for (std::size_t k = 1; k < n; ++k) {
#pragma omp task default(none) firstprivate(k, st0, state, sampler, counter)
      {
        int expected = kStationQueued;
        if (state[k].compare_exchange_strong(expected, kStationRunning, std::memory_order_acq_rel)) {
          takeSample(*sampler, st0[k]);
          state[k].store(kStationDone, std::memory_order_release);
          if (counter) counter->pending.fetch_sub(1, std::memory_order_relaxed);
        }
      }
    }
  }

  // Drops the stations no thread has started and waits for the tasks: none reads the stations after.
  ~StationSamples() {
    if (!tasks_) return;
    for (std::size_t k = 1; k < st_.size(); ++k) {
      int expected = kStationQueued;
      if (state_[k].compare_exchange_strong(expected, kStationDropped, std::memory_order_acq_rel) && team_)
        team_->pending.fetch_sub(1, std::memory_order_relaxed);
    }
#pragma omp taskwait
  }
  StationSamples(const StationSamples&) = delete;
  StationSamples& operator=(const StationSamples&) = delete;

  std::size_t size() const { return st_.size(); }

  // Station k, sampled: here when no thread has started it, else once the thread that has is done.
  const Station& take(std::size_t k) {
    Station& s = st_[k];
    int expected = kStationQueued;
    if (state_[k].compare_exchange_strong(expected, kStationRunning, std::memory_order_acq_rel)) {
      takeSample(sample_, s);
      state_[k].store(kStationDone, std::memory_order_release);
      if (tasks_ && k > 0 && team_) team_->pending.fetch_sub(1, std::memory_order_relaxed);
    } else {
      // Another thread samples it: a few tens of microseconds.
      while (state_[k].load(std::memory_order_acquire) != kStationDone) std::this_thread::yield();
    }
    return s;
  }

 private:
  std::vector<Station>& st_;
  const Sample& sample_;
  TraceTeam* team_;
  std::unique_ptr<std::atomic<int>[]> state_;
  bool tasks_ = false;
};

int insertStation(PathPointList* out, const Station& s) {
  return pathListInsertByParam(out, s.t, s.point, attrOf(s), s.axis, kTraceFlag);
}

// How far the level bows away from the chord of contacts i - 1 and i, judged by the circles through that chord
// and the contact on either side of it: the larger sagitta; 0 without a contact neighbour on either side.
double chordSag(const PathPointList* out, int i) {
  const auto contact = [out](int k) { return k >= 0 && k < out->count && out->attrs[k].kind == kKindNormal; };
  if (!contact(i - 1) || !contact(i)) return 0.0;
  const double* a = out->point(i - 1);
  const double* b = out->point(i);
  const double chord = vec3Distance(a, b);
  double sag = 0.0;
  for (const int k : {i - 2, i + 1}) {
    if (!contact(k)) continue;
    const double* c = out->point(k);
    double ab[3], ac[3], n[3];
    vec3Sub(b, a, ab);
    vec3Sub(c, a, ac);
    vec3Cross(ab, ac, n);
    const double twiceArea = vec3Length(n);
    const double product = chord * vec3Distance(b, c) * vec3Distance(c, a);
    // Three points on a line: no bow.
    if (!(twiceArea > kGeomTol * product)) continue;
    const double radius = product / (2.0 * twiceArea);
    const double half = 0.5 * chord;
    sag = std::fmax(sag, half < radius ? radius - std::sqrt(radius * radius - half * half) : radius);
  }
  return sag;
}

// The largest sagitta a chord of the level may have: the job's precision.
double chordTolerance() { return cycleParameters().precision; }

// 1 when the pair of points i - 1 and i is to be split: the kind changes, the path turns or bows away from its
// chord by more than the job's precision there, the two neither closer than the finest step in parameter or
// space nor both gaps.
bool isSplitPair(const PathPointList* out, int i, const CutterGeometry* cutter, double maxStep, double minStep) {
  int r = 0;
  if (out->params[i] - out->params[i - 1] < minStep + kParamTol) r = -1;
  if (vec3Distance(out->point(i), out->point(i - 1)) < minStep)
    r = -1;
  else if (r == 0 && pathListKindChanges(out, i - 1, i) == 1)
    r = 1;
  if (out->attrs[i - 1].kind == kKindGap && out->attrs[i].kind == kKindGap) return false;
  if (r == 0) {
    r = pathTurnAngleTest(out, cutter, maxStep, i - 1, i, i + 1, kTurnAngleUnread);
    if (r == 0) r = pathTurnAngleTest(out, cutter, maxStep, i, i - 1, i - 2, kTurnAngleUnread);
  }
  if (r == 0) {
    const double tolerance = chordTolerance();
    if (tolerance > 0.0 && chordSag(out, i) > tolerance) r = 1;
  }
  return r == 1;
}

double splitParam(const PathPointList* out, int i) { return 0.5 * (out->params[i - 1] + out->params[i]); }

// Splits a pair where the kind changes or the path turns, until a full pass inserts nothing. The
// decisions are serial: every insertion changes the ones that follow. The first pass inserts the stations
// as it goes: a decision on pair i reads no point past i + 1, so the stations beyond are not needed yet.
// -1 when a station fails, or an insertion.
template <class Sample>
int refine(PathPointList* out, const FacetModel* blade, double maxStep, double minStep, const Sample& sample,
           StationSamples<Sample>& stations) {
  const CutterGeometry* cutter = blade->cutter;
  std::size_t next = 0;
  // Every station up to the one after point i in the list.
  const auto feed = [&](int i) {
    while (next < stations.size() && out->count <= i + 1) {
      const Station& s = stations.take(next++);
      if (s.failed || insertStation(out, s) < 0) return false;
    }
    return true;
  };
  bool changed = true;
  while (changed) {
    changed = false;
    for (int i = 1;; ++i) {
      if (!feed(i)) return -1;
      if (i >= out->count) break;
      if (!isSplitPair(out, i, cutter, maxStep, minStep)) continue;
      Station s;
      s.t = splitParam(out, i);
      s.result = sample(s.t, s.point, s.axis);
      settle(s);
      if (s.result > 0) isoCurveSmoothTurnBack(out, i, s.point);
      const int k = insertStation(out, s);
      if (k < 0) return -1;
      changed = true;
      // Go on from the pair before the new point: its turn has changed.
      i = (k > 1 ? k - 1 : 1) - 1;
    }
  }
  return 1;
}

// Points to the calculation frame; a contact's axis becomes the unit vector from the touched point to
// the ball's centre. A contact whose touched point coincides with its centre has no direction and
// becomes a gap.
void mapToCalc(PathPointList* out, const Mat4& m) {
  for (int i = 0; i < out->count; ++i) {
    double p[3];
    mat4TransformPoint(out->point(i), m, p);
    vec3Copy(out->point(i), p);
    if (out->attrs[i].kind == kKindGap) continue;
    double c[3], d[3];
    mat4TransformPoint(out->axis(i), m, c);
    vec3Sub(p, c, d);
    if (vec3NormalizeChecked(d, out->axis(i)) < 0) {
      out->attrs[i].kind = kKindGap;
      vec3Copy(out->axis(i), kGapAxis);
    }
  }
}

// The steps of the blade model: the station step and the smallest split.
void stepsOf(const FacetModel* blade, double* maxStep, double* minStep) {
  *maxStep = blade->maxStep;
  *minStep = std::fmin(blade->clearance, kMinStepCap);
}

template <class Sample>
int traceStations(PathPointList* out, const FacetModel* blade, double t0, double tEnd, const Mat4& localToCalc,
                  const Sample& sample, TraceTeam* team) {
  double maxStep, minStep;
  stepsOf(blade, &maxStep, &minStep);
  // A step this small would never get past the first station.
  if (!(maxStep >= kParamTol)) return -1;
  try {
    int traced = 1;
    const auto steps = [&] {
      const std::vector<double> ts = stationParams(t0, tEnd, maxStep);
      std::vector<Station> st(ts.size());
      for (std::size_t k = 0; k < ts.size(); ++k) st[k].t = ts[k];
      StationSamples<Sample> stations(st, sample, team);
      traced = refine(out, blade, maxStep, minStep, sample, stations);
    };
    // A trace alone leads a team of its own, whose other threads take its stations.
    if (!omp_in_parallel() && omp_get_level() == 0 && omp_get_max_threads() > 1)
      leadTeam(steps);
    else
      steps();
    if (traced < 0) return -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  isoCurveDropCoincident(out);
  mapToCalc(out, localToCalc);
  return 1;
}

int finish(PathPointList* out, int result) {
  if (result < 0) out->count = 0;
  return result;
}

}  // namespace

void probeSetupRotational(RotationalProbe* probe, const double* radius, int dir, int mirror) {
  const double R = *radius;
  const double sigma = mirror ? -1.0 : 1.0;
  const double s = dir < 0 ? -std::sin(kIsoProbeHalfAngle) : std::sin(kIsoProbeHalfAngle);
  probe->start[0] = probe->end[0] = R * sigma * std::cos(kIsoProbeHalfAngle);
  probe->start[1] = -R * s;
  probe->end[1] = R * s;
  probe->centre[0] = probe->centre[1] = 0.0;
  probe->unused[0] = probe->unused[1] = 0.0;
  probe->ringRadius = R;
  probe->sense = static_cast<std::int32_t>(sigma) * (dir < 0 ? -1 : 1);
}

int probeContactRotational(RotationalProbe* probe, const RadialBucketGrid* buckets, const FacetModel* blade, double z,
                           double out[3], double contact[3], DropCutterWorkspace& work) {
  const std::int32_t* items = nullptr;
  std::int32_t count = 0;
  if (buckets) {
    const double at[3] = {probe->start[0], probe->start[1], z};
    const IndexCell* cell = radialBucketGridCell(buckets, at);
    if (cell) {
      items = cell->items.get();
      count = cell->count;
    }
  }
  const std::int32_t r = facetModelDropCutter(blade, probe, z, items, count, out, work);
  if (r > 0) {
    dropCutterLastNormal(work, contact);
    return r;
  }
  out[0] = probe->end[0];
  out[1] = probe->end[1];
  out[2] = z;
  return r;
}

int probeContactAlongRuling(const double a[3], const double b[3], double out[3], const FacetModel* blade,
                            double contact[3]) {
  double u[3];
  vec3Sub(a, b, u);
  const double d = vec3Length(u);
  if (d < kGeomTol) return -1;
  vec3Scale(1.0 / d, u, u);
  vec3Copy(out, a);
  double lift = 0.0;
  const std::int32_t r = modelToolLift(blade, nullptr, 0, out, u, d, &lift, contact);
  if (r > 0) vec3AddScaled(out, -lift, u, out);
  return r;
}

int isoCurveSmoothTurnBack(const PathPointList* list, int i, double p[3]) {
  const double* a = list->point(i - 1);
  const double* b = list->point(i);
  if (list->attrs[i - 1].kind != list->attrs[i].kind) return 0;
  double u[3], w[3];
  vec3Sub(p, a, u);
  vec3Sub(b, p, w);
  if (vec3Length(u) < kGeomTol || vec3Length(w) < kGeomTol) return 0;
  if (vec3Dot(u, w) >= 0.0) return 0;
  for (int k = 0; k < 3; ++k) p[k] = 0.5 * (a[k] + b[k]);
  return 1;
}

void isoCurveDropCoincident(PathPointList* list) {
  bool marked = false;
  for (int i = 1; i < list->count; ++i) {
    if (vec3Distance(list->point(i), list->point(i - 1)) < kGeomTol) {
      list->attrs[i].kind = kKindRemoved;
      marked = true;
    }
  }
  if (marked) pathListDropRemoved(list);
}

int isoCurveTraceRotational(PathPointList* out, const PlatformSurface* p, const FacetModel* blade,
                            const RadialBucketGrid* buckets, int dir, TraceTeam* team) {
  if (!out) return -1;
  out->count = 0;
  if (!out->hasAxes() || !p || !blade) return -1;
  const MeridianPolyline* m = p->meridian.get();
  if (!m || m->count < 2) return -1;
  const int mirror = blade->boxMax[0] < 0.0 ? 1 : 0;
  auto sample = [&](double t, double* point, double* contact) {
    double rz[2];
    if (meridianEvaluate(m, t, rz) < 0) return -1;
    RotationalProbe probe;
    probeSetupRotational(&probe, &rz[0], dir, mirror);
    DropCutterWorkspace work;
    return probeContactRotational(&probe, buckets, blade, rz[1], point, contact, work);
  };
  return finish(out, traceStations(out, blade, m->params[0], m->params[m->count - 1], p->localToCalc, sample, team));
}

int isoCurveTracePlanar(PathPointList* out, const PlatformSurface* p, const FacetModel* blade, int dir,
                        TraceTeam* team) {
  if (!out) return -1;
  out->count = 0;
  if (!out->hasAxes() || !p || !blade) return -1;
  const Polyline3D* F = dir < 0 ? p->boundaryB.get() : p->boundaryA.get();
  const Polyline3D* G = dir < 0 ? p->boundaryA.get() : p->boundaryB.get();
  if (!F || !G || F->count < 2 || G->count < 2) return -1;
  auto sample = [&](double t, double* point, double* contact) {
    double a[3], b[3];
    if (polylineEvaluate(G, t, a) < 0 || polylineEvaluate(F, t, b) < 0) return -1;
    const int r = probeContactAlongRuling(a, b, point, blade, contact);
    if (r <= 0) vec3Copy(point, a);
    return r;
  };
  return finish(out, traceStations(out, blade, F->params[0], F->params[F->count - 1], p->localToCalc, sample, team));
}

}  // namespace kx
