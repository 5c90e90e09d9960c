// A recording stand-in for the NC output of the path emission: every point, axis, move-type call,
// flush and direct NC call lands in one event list, and chosen calls fail. The fixture installs it with
// the emitter state, the resolution variants and the link settings at their defaults, and puts every
// one of them back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "collision/link_settings.h"
#include "cycle/message_cycle.h"
#include "geom/messages.h"
#include "geom/path_list.h"
#include "geom/work_frames.h"
#include "macro/emitter_state.h"
#include "macro/path_emitter.h"
#include "macro/retract_resolve.h"
#include "tests/output/record_capture.h"

namespace kx::test {

using V3 = std::array<double, 3>;

struct EmitEvent {
  enum Kind {
    kPoint,
    kAxis,
    kFlush,
    kTypeBegin,
    kTypeEnd,
    kLayerBegin,
    kLayerEnd,
    kPushFeed,
    kPopFeed,
    kStackMode,
    kMacroPoint,
    kLayerMark,     // i: 113, 114 or 115
    kInfeedFeed,    // i: 1 on, 0 off
    kReducedFeed,   // d: the forced state handed in
    kApproachFeed,  // i: 1 on, 0 off
    kRetractFeed,   // i: 1 on, 0 off
  } kind;
  V3 v{0.0, 0.0, 0.0};
  int i = 0;       // move type, layer, alias, mode or continuation
  double d = 0.0;  // feed
};

struct EmitRecorder {
  std::vector<EmitEvent> events;
  int failPointAt = -1;       // index among the point calls that fails (-1: none)
  int failMacroPointAt = -1;  // the same among the macro point calls
  int macroPointCalls = 0;
  bool failAxis = false;
  int pointCalls = 0;
  int reducedForced = 0;  // what the reduced-feed query answers

  std::vector<EmitEvent> of(EmitEvent::Kind k) const {
    std::vector<EmitEvent> out;
    for (const EmitEvent& e : events)
      if (e.kind == k) out.push_back(e);
    return out;
  }
  std::vector<V3> points() const {
    std::vector<V3> out;
    for (const EmitEvent& e : of(EmitEvent::kPoint)) out.push_back(e.v);
    return out;
  }
  // The axis handed out before each point.
  std::vector<V3> pointAxes() const {
    std::vector<V3> out;
    V3 axis{0.0, 0.0, 1.0};
    for (const EmitEvent& e : events) {
      if (e.kind == EmitEvent::kAxis) axis = e.v;
      if (e.kind == EmitEvent::kPoint) out.push_back(axis);
    }
    return out;
  }
  int count(EmitEvent::Kind k, int i) const {
    int n = 0;
    for (const EmitEvent& e : events) n += e.kind == k && e.i == i;
    return n;
  }
  int count(EmitEvent::Kind k) const { return static_cast<int>(of(k).size()); }

  static EmitRecorder*& current() {
    static EmitRecorder* r = nullptr;
    return r;
  }
  static void add(EmitEvent::Kind k, const double* v, int i, double d = 0.0) {
    EmitEvent e{k};
    if (v) e.v = {v[0], v[1], v[2]};
    e.i = i;
    e.d = d;
    current()->events.push_back(e);
  }
  static EmitterNcCalls ncCalls() {
    EmitterNcCalls c;
    c.layerBegin = [](int kind, double, double) { add(EmitEvent::kLayerBegin, nullptr, kind); };
    c.layerEnd = [](int kind, double, double) { add(EmitEvent::kLayerEnd, nullptr, kind); };
    c.pushFeed = [](double feed, int alias) {
      add(EmitEvent::kPushFeed, nullptr, alias, feed);
      return 1;
    };
    c.popFeed = [] {
      add(EmitEvent::kPopFeed, nullptr, 0);
      return 1;
    };
    c.setFeedStackMode = [](int mode) { add(EmitEvent::kStackMode, nullptr, mode); };
    c.sendLayerMark113 = [] { add(EmitEvent::kLayerMark, nullptr, 113); };
    c.sendLayerMark114 = [] { add(EmitEvent::kLayerMark, nullptr, 114); };
    c.sendLayerMark115 = [] { add(EmitEvent::kLayerMark, nullptr, 115); };
    c.switchInfeedFeed = [](int on) { add(EmitEvent::kInfeedFeed, nullptr, on); };
    c.switchApproachFeed = [](int on) { add(EmitEvent::kApproachFeed, nullptr, on); };
    c.switchRetractFeed = [](int on) { add(EmitEvent::kRetractFeed, nullptr, on); };
    c.forceReducedFeed = [](double on) { add(EmitEvent::kReducedFeed, nullptr, 0, on); };
    c.reducedFeedForced = [] { return current()->reducedForced; };
    c.sendMacroPoint = [](const double* p, int continuation) {
      add(EmitEvent::kMacroPoint, p, continuation);
      EmitRecorder& r = *current();
      return r.macroPointCalls++ == r.failMacroPointAt ? -1 : 0;
    };
    return c;
  }
};

// The recorder installed as the NC output, on a message capture; the state of the emission, the
// resolution, the link settings and the frames at their defaults before and after.
class EmitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    capture_.listen(0);
    messageSetCycle(&capture_.cycle);
    messageSetLevel(nullptr, 3);
    reset();
    pathListState().axisBlendPolar = 0;  // as a run leaves it
    EmitRecorder::current() = &rec_;
    emitSetPointCallbacks(
        [](const double* p, int type) {
          EmitRecorder& r = *EmitRecorder::current();
          EmitRecorder::add(EmitEvent::kPoint, p, type);
          return r.pointCalls++ == r.failPointAt ? -1 : 0;
        },
        nullptr, [] { EmitRecorder::add(EmitEvent::kFlush, nullptr, 0); });
    emitSetMoveTypeCallbacks(
        33, [](int type, double, double) { EmitRecorder::add(EmitEvent::kTypeBegin, nullptr, type); },
        [](int type, double, double) { EmitRecorder::add(EmitEvent::kTypeEnd, nullptr, type); });
    emitSetPositionCallback([](const double* axis, int) {
      EmitRecorder::add(EmitEvent::kAxis, axis, 0);
      return EmitRecorder::current()->failAxis ? -1 : 0;
    });
    emitSetNcCalls(EmitRecorder::ncCalls());
  }
  void TearDown() override {
    emitClearPointCallbacks();
    emitSetMoveTypeCallbacks(0, nullptr, nullptr);
    emitSetPositionCallback(nullptr);
    emitClearNcCalls();
    EmitRecorder::current() = nullptr;
    reset();
    pathListState().axisBlendPolar = 1;
    messageSetCycle(nullptr);
  }
  static void reset() {
    emitterStateResetForTest();
    resolveVariants() = ResolveVariants{};
    linkSetIpolCheckT(0.0, 0);
    linkSetModeAndRetractAxis(1);
    linkSetCollisionResolution(1);
    resetWorkFrames();
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const test::Captured& c : capture_.log.records) out.push_back(c.record.value());
    return out;
  }

  EmitRecorder rec_;
  test::CaptureCycle capture_;
};

inline double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double norm(const V3& a) { return std::sqrt(dot(a, a)); }
inline V3 minus(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline double dist(const V3& a, const V3& b) { return norm(minus(a, b)); }

}  // namespace kx::test
