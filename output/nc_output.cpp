/*
 * Turns the path emitter's callbacks and the macro code's calls into output records dispatched to
 * the current cycle. All job state lives in one process-wide NcOutputState; the current cycle is
 * held apart in an atomic, because ncSendAuxContour reads it from any thread. ncSetCycle makes a
 * cycle current and claims the state for the calling thread, and ncOutputReset starts each job.
 * ncPathPoint then sends "5X" once per job, holds back rapids inside kind-128 layers, picks and
 * adapts the feed, and emits via ncEmitPoint5Axis. ncJobEnd sends a still-held point as a 3-axis
 * move, then the closing records.
 */
#include "output/nc_output.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "cycle/kernel_library.h"
#include "cycle/message_cycle.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "geom/work_frames.h"
#include "output/emitters.h"
#include "output/event_channel.h"
#include "output/nc_feed.h"
#include "output/number_format.h"
#include "settings/cycle_parameters.h"

namespace kx {

namespace {

// Far from any real position, so that the first move after a reset carries every flag.
constexpr double kFarAway = 9876543.0;
// The 3-axis output compares z finer than x and y.
constexpr double kZTol = 1e-7;
// Upper bound of the plunge limit: an angle of 0 degrees, whose cosine is 1, yields 0.99999.
constexpr double kMaxPlungeLimit = 0.99999;
// Degrees to radians as the plunge angle has always been converted (not exactly pi/180).
constexpr double kPlungeDegree = 0.017453292516666667;
// Set by ncOutputReset both in the number formatter and in the kernel library.
constexpr std::uint16_t kOutputDecimals = 6;

void setFarAway(double* p);
void resetJobState(NcOutputState& s);

// Adds the kept fields to a job reset: tool axis +z, the plunge cap, feed alias 1 and both stacks
// empty. Every other field starts at zero through value-initialisation.
NcOutputState makeInitialState() {
  NcOutputState s{};
  resetJobState(s);
  s.toolAxis[2] = 1.0;
  s.plungeLimit = kMaxPlungeLimit;
  s.feedAliasIndex = 1;
  s.feedStack.top = -1;
  s.spindleStack.top = -1;
  return s;
}

NcOutputState& rawState() {
  static NcOutputState state = makeInitialState();
  return state;
}

// The default thread id means no thread has claimed the state yet.
struct Owner {
  std::atomic<CycleRecord*> cycle{nullptr};
  std::thread::id thread;  // the thread that made the cycle current
};

Owner& owner() {
  static Owner o;
  return o;
}

void setFarAway(double* p) {
  p[0] = kFarAway;
  p[1] = kFarAway;
  p[2] = -kFarAway;
}

// Only job fields are touched; tool axis, tool tip, z shift, plunge limit, format, held point and
// stacks survive.
void resetJobState(NcOutputState& s) {
  setFarAway(s.lastPoint);
  setFarAway(s.lastEmitted);
  setFarAway(s.lastEmittedAxis);
  s.lastMoveKind = -1;
  // Each job starts afresh, whatever the jobs before it in the process sent.
  s.emissionState = 0;
  s.fiveAxisOn = 0;
  s.holdRequested = 0;
  s.pointHeld = 0;
  s.linkLayerClosed = 0;
  s.baseFeed = s.reducedFeed = s.currentFeed = 0.0;
  s.feedChanged = 0;
  s.approachFeed = s.retractFeed = s.infeedFeed = 0.0;
}

void sendNcMode(CycleRecord* cycle, const char* mode) {
  OutputRecord r;
  r.setCode(111);
  r.setNameValue("NCmode", mode);
  dispatchRecord(cycle, 0, &r);
}

// Saturates at 2: 0 before the job's first point, 1 after it, 2 from the second on.
void advanceEmissionState(NcOutputState& s) {
  if (s.emissionState < 2) ++s.emissionState;
}

// Every point of every job goes out shifted for the tool tip, the first one included: the reset puts
// the last emitted values far away, so a job's first record carries every flag.
void ncEmitPoint5Axis(NcOutputState& s, const double* point, int kind) {
  CycleRecord* cycle = ncCycle();
  // A waiting feed change goes out only before a feed move; rapids leave it waiting.
  if (s.feedChanged && kind >= 1) {
    ncFeedOutput(1);
    s.feedChanged = 0;
  }
  const double* a = s.toolAxis;
  vec3Copy(s.lastPoint, point);
  double p[3];
  vec3Copy(p, point);
  // Moves the point along the tool axis by the negated tool-tip offset; lastPoint above keeps the
  // unshifted point.
  if (s.toolTipOn) vec3AddScaled(p, -s.toolTipOffset, a, p);
  auto send = kind == 0 ? sendMoveRecords : sendMoveRecordsAlt;
  // The sender gets the previous emitted position and axis beside the new ones, for its change
  // detection.
  send(cycle, s.lastEmitted[0], s.lastEmitted[1], s.lastEmitted[2], p[0], p[1], p[2], s.lastEmittedAxis[0],
       s.lastEmittedAxis[1], s.lastEmittedAxis[2], a[0], a[1], a[2]);
  advanceEmissionState(s);
}

// Position only, for the point still held at the job end.
void ncEmitPoint3Axis(NcOutputState& s, const double* point) {
  CycleRecord* cycle = ncCycle();
  double p[3];
  vec3Copy(p, point);
  if (std::fabs(s.zShift) >= kGeomTol) p[2] += s.zShift;
  if (s.feedChanged) {
    ncFeedOutput(1);
    s.feedChanged = 0;
  }
  using R = OutputRecord;
  OutputRecord r;
  r.setCode(3107);
  bool set[3] = {false, false, false};
  // The job's first point sets only z and its second only x and y. After that a coordinate goes
  // out only when it moved, z with the finer tolerance: last (1, 2, 3), new (1, 2.5, 3.00000005)
  // sets only y.
  if (s.emissionState == 0) {
    set[2] = true;
  } else if (s.emissionState == 1) {
    set[0] = set[1] = true;
  } else {
    set[0] = std::fabs(p[0] - s.lastPoint[0]) >= kGeomTol;
    set[1] = std::fabs(p[1] - s.lastPoint[1]) >= kGeomTol;
    set[2] = std::fabs(p[2] - s.lastPoint[2]) >= kZTol;
  }
  const std::size_t flagAt[3] = {R::kXSet, R::kYSet, R::kZSet}, valueAt[3] = {R::kX, R::kY, R::kZ};
  for (int i = 0; i < 3; ++i) {
    if (!set[i]) continue;
    r.setU32(flagAt[i], 1);
    r.setF64(valueAt[i], p[i]);
    s.lastPoint[i] = p[i];
  }
  // The same record goes to channel 31 as code 3107 and then to channel 32 as code 4016.
  dispatchRecord(cycle, 31, &r);
  r.setCode(4016);
  dispatchRecord(cycle, 32, &r);
  advanceEmissionState(s);
}

// "ppJobID" as an integer; 0 when missing, not a number or out of range.
long ppJobId(CycleRecord* cycle) {
  const char* text = variableListFind(cycle->jobVariables, "ppJobID");
  if (!text) return 0;
  // errno is cleared so that an ERANGE left by strtol can be told apart. Text after the digits is
  // accepted, and negative values are returned for the caller to reject.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || v > static_cast<long>(UINT_MAX)) return 0;
  return v;
}

}  // namespace

NcOutputState& ncOutputState() {
  // The state has no lock: only the thread that runs the computation may touch it.
  assert(owner().thread == std::thread::id() || owner().thread == std::this_thread::get_id());
  return rawState();
}

void ncOutputStateInit() {
  rawState() = makeInitialState();
  owner().cycle.store(nullptr, std::memory_order_release);
  owner().thread = std::thread::id();
}

void ncSetCycle(CycleRecord* cycle) {
  owner().thread = std::this_thread::get_id();
  // The thread is recorded before the cycle is published; this release store pairs with the
  // acquire load in ncCycle.
  owner().cycle.store(cycle, std::memory_order_release);
  messageSetCycle(cycle);
}

CycleRecord* ncCycle() { return owner().cycle.load(std::memory_order_acquire); }

void ncSetSplineMode(int format) { ncOutputState().ncFormat = (format == 1 || format == 2) ? format : 0; }

int ncOutputReset() {
  resetJobState(ncOutputState());
  setOutputDecimals(kOutputDecimals);
  kernelSetDtoSPrecision(ncCycle(), kOutputDecimals);
  return 0;
}

void ncSetToolTip(short mode, double value, const double*) {
  NcOutputState& s = ncOutputState();
  s.toolTipOn = mode == 1;
  s.toolTipOffset = value / unitFactor();
  // Example: value 10, unitFactor 1, zShift 2 give an offset of 8.
  if (std::fabs(s.zShift) >= kGeomTol) s.toolTipOffset -= s.zShift;
}

void ncSetZShift(double value) { ncOutputState().zShift = value; }
double ncZShift() { return ncOutputState().zShift; }

void ncSetPlungeAngle(double degrees) {
  // Example: 60 degrees gives about 0.5.
  ncOutputState().plungeLimit = std::min(std::cos(degrees * kPlungeDegree), kMaxPlungeLimit);
}

void ncSetInitialFeedOff(int flag) { ncOutputState().initialFeedOff = flag; }

int ncSetToolAxis(const double* axis, int) {
  vec3Copy(ncOutputState().toolAxis, axis);
  return 0;
}

int ncPathPoint(const double* point, int kind) {
  NcOutputState& s = ncOutputState();
  // A held rapid goes out before the new point, with the axis it was held with. Clearing both
  // flags first keeps the recursive kind-0 call from being held again; it also lets later rapids
  // of the same hold layer pass straight through.
  if (s.pointHeld) {
    double saved[3], held[3];
    vec3Copy(saved, s.toolAxis);
    vec3Copy(held, s.heldPoint);
    vec3Copy(s.toolAxis, s.heldAxis);
    s.holdRequested = s.pointHeld = 0;
    ncPathPoint(held, 0);
    vec3Copy(s.toolAxis, saved);
  }
  // At most one point is held, since any earlier held point was flushed above.
  if (kind == 0 && s.holdRequested) {
    vec3Copy(s.heldPoint, point);
    vec3Copy(s.heldAxis, s.toolAxis);
    s.pointHeld = 1;
    return 0;
  }
  if (!s.fiveAxisOn) {
    sendFiveAxisOn(ncCycle());
    s.fiveAxisOn = 1;
  }
  // The feed choice runs only in stack mode 0; -1 drops the point without emitting it and leaves
  // lastMoveKind unchanged.
  if (kind == 1 && s.feedStackMode == 0 && ncSelectFeed(point) < 0) return 0;
  // Adaptation needs a previous move to compare position and axis with.
  if (kind == 1 && s.autoFeedOn && s.lastMoveKind >= 0) ncAdaptFeed(s.lastPoint, point, s.lastEmittedAxis, s.toolAxis);
  ncEmitPoint5Axis(s, point, kind);
  s.lastMoveKind = kind;
  return 0;
}

void ncPathBegin() {}

void ncFlushPath() {
  CycleRecord* cycle = ncCycle();
  const int format = ncOutputState().ncFormat;
  if (!cycle || (format != 1 && format != 2)) return;
  sendNcMode(cycle, "literal");
  sendNcMode(cycle, "standard");
}

void ncLayerBegin(int kind, double, double) {
  NcOutputState& s = ncOutputState();
  CycleRecord* cycle = ncCycle();
  // Kind 128 only sets the flag, so it works even without a current cycle.
  if (kind == 128) {
    s.holdRequested = 1;
  } else if (!cycle) {
    return;
  } else if (kind == 1) {
    sendLayerBegin(cycle, "3dPath", nullptr, "poly");
  } else if (kind == 64 && !s.linkLayerClosed) {
    sendLayerBegin(cycle, "link", nullptr, nullptr);
  }
}

void ncLayerEnd(int kind, double, double) {
  NcOutputState& s = ncOutputState();
  CycleRecord* cycle = ncCycle();
  if (kind == 128) {
    // Ending the hold does not release a held point; it waits for the next point or the job end.
    s.holdRequested = 0;
  } else if (!cycle) {
    return;
  } else if (kind == 1) {
    sendLayerEnd(cycle, "3dPath", nullptr, "poly");
  } else if (kind == 64 && !s.linkLayerClosed) {
    sendLayerEnd(cycle, "link", nullptr, nullptr);
    s.linkLayerClosed = 1;
  }
}

void ncBeginRmatLayer(const char* text) {
  if (CycleRecord* cycle = ncCycle()) sendLayerBegin(cycle, "rmat", text, "path");
}

void ncSendLayerMark113() {
  if (CycleRecord* cycle = ncCycle()) sendLayerMark113(cycle);
}
void ncSendLayerMark114() {
  if (CycleRecord* cycle = ncCycle()) sendLayerMark114(cycle);
}
void ncSendLayerMark115() {
  if (CycleRecord* cycle = ncCycle()) sendLayerMark115(cycle);
}

int ncSendMacroPoint(const double* point, int flag) {
  if (CycleRecord* cycle = ncCycle()) sendMacroPointRecord(cycle, flag, point[0], point[1], point[2]);
  return 0;
}

void ncSendAuxContour(const double* points, int count, const char* name, const char* comment, const char* text) {
  CycleRecord* cycle = ncCycle();
  if (!cycle || !points || count <= 0) return;
  // One contour's records go out together: the dispatch lock is held across the whole sequence.
  DispatchLock lock;
  sendAuxContourBegin(cycle, name, comment, text);
  for (int i = 0; i < count; ++i) {
    double p[3];
    vec3Copy(p, points + 3 * i);
    calcToNc(p);
    // The first point is sent twice: once as the first-point record, then as an ordinary point.
    // calcToNc maps only the copy, leaving the caller's array unchanged.
    if (i == 0) sendAuxContourFirstPoint(cycle, p[0], p[1], p[2]);
    sendAuxContourPoint(cycle, p[0], p[1], p[2]);
  }
  sendAuxContourEnd(cycle);
}

int ncJobEnd() {
  CycleRecord* cycle = ncCycle();
  // Without a cycle the state, including a held point, stays as it is.
  if (!cycle) return 0;
  NcOutputState& s = ncOutputState();
  if (s.pointHeld) {
    // The held point gets its own "link" layer, whatever linkLayerClosed says.
    sendLayerBegin(cycle, "link", nullptr, nullptr);
    double saved[3];
    vec3Copy(saved, s.toolAxis);
    vec3Copy(s.toolAxis, s.heldAxis);
    s.holdRequested = s.pointHeld = 0;
    ncEmitPoint3Axis(s, s.heldPoint);
    s.lastMoveKind = 0;
    vec3Copy(s.toolAxis, saved);
    sendLayerEnd(cycle, "link", nullptr, nullptr);
  }
  const long job = ppJobId(cycle);
  // Closes the numbered layer the set-up hook opened for the same positive id.
  if (job > 0) sendLayerNumberEnd(cycle, static_cast<unsigned>(job), nullptr, nullptr);
  sendJobEndRecord(cycle);
  if (s.fiveAxisOn) {
    sendFiveAxisOff(cycle);
    s.fiveAxisOn = 0;
  }
  return 0;
}

// The cycle-type names belong to other cycle families; this cycle, and any module name not of
// those families, is a plain cycle.
const char* cycleTypeName() { return "kxCycle"; }

}  // namespace kx
