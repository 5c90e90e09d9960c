// NC output: turns the path emitter's point, axis, layer and flush callbacks and the macro code's
// direct calls into output records for the current cycle, with the feed and spindle state of
// output/nc_feed.h.
#pragma once

#include "cycle/cycle_record.h"

namespace kx {

// A feed or spindle stack: a base pair and up to kStackDepth pushed pairs.
inline constexpr int kStackDepth = 100;
struct ValueStack {
  struct Entry {
    double value;
    int alias;
  };
  Entry base;
  Entry entries[kStackDepth];
  int top;  // -1 when empty
};

// Process-wide. Touched only by the thread that runs the computation (asserted in debug builds); the
// current cycle is held apart (ncCycle), since ncSendAuxContour reads it from any thread. Fields marked
// "kept" carry over from one job of the process to the next.
struct NcOutputState {
  double lastPoint[3];    // last point handed in, before the tool-tip shift
  double lastEmitted[3];  // change detection of the move records
  double lastEmittedAxis[3];
  double toolAxis[3];    // current tool axis (kept)
  int lastMoveKind;      // -1 none yet, 0 rapid, 1 feed
  int emissionState;     // 0 before the job's first point, 1 after it, 2 from the second on
  int fiveAxisOn;        // "tr" "5X" sent
  int holdRequested;     // move kind 128 active
  int pointHeld;         // a rapid point is held back
  double heldPoint[3];   // (kept)
  double heldAxis[3];    // (kept)
  int linkLayerClosed;   // the job's "link" layer was opened and closed once
  int toolTipOn;         // (kept)
  double toolTipOffset;  // (kept)
  double zShift;         // tool-reference shift of the 3-axis output (kept)
  double plungeLimit;    // cosine of the feed-reduction angle (kept)
  int ncFormat;          // 0 standard, 1 spline, 2 polygon (kept)
  int initialFeedOff;    // the point output sends no initial feed record (kept)
  // Feed and spindle (output/nc_feed.h).
  double baseFeed, reducedFeed, currentFeed;
  int feedMode;        // 0 base, 1 reduced, 2 plunge
  int feedChanged;     // a feed change waits for the next feed move
  int feedStackMode;   // 0, 1 or 2
  int feedAliasIndex;  // into the feed aliases
  double reducedFeedRequested;
  int reducedFeedForced;
  int autoFeedOn;
  double autoFeedRadius;
  double lastAdaptedFeed;  // never reset
  double baseSpindleSpeed;
  int spindleAliasIndex;  // kept until the job header ends
  // The approach, retract and infeed switches' feeds: the reset sets them to 0 and nothing else does.
  double approachFeed, retractFeed, infeedFeed;
  ValueStack feedStack, spindleStack;
};

// The state (asserts in debug builds that the caller is the computation's thread).
NcOutputState& ncOutputState();
// Back to the load-time state, for tests and a fresh process: also what is kept between jobs.
void ncOutputStateInit();

// Makes the cycle current for the NC output and for messages.
void ncSetCycle(CycleRecord* cycle);
CycleRecord* ncCycle();
void ncSetSplineMode(int format);
// Resets the job state (not what is kept), 6 output decimals here and in the kernel library. 0.
int ncOutputReset();
// Tool-tip output when mode is 1; offset value / unitFactor, less a z shift of 1e-5 or more. The start
// point is not used.
void ncSetToolTip(short mode, double value, const double* startPoint);
void ncSetZShift(double value);
double ncZShift();
// Plunge limit = cos(angle), at most 0.99999.
void ncSetPlungeAngle(double degrees);
void ncSetInitialFeedOff(int flag);

// Callbacks of the path emitter.
int ncSetToolAxis(const double* axis, int flag = 1);  // 0
int ncPathPoint(const double* point, int kind);       // 0 (kind 0 rapid, 1 feed)
void ncPathBegin();                                   // registered, never called: nothing
void ncFlushPath();
// kind 1 "3dPath" layer, 64 the job's one "link" layer, 128 holds the next rapid point. The two doubles
// are not used.
void ncLayerBegin(int kind, double unused1 = 0.0, double unused2 = 0.0);
void ncLayerEnd(int kind, double unused1 = 0.0, double unused2 = 0.0);

// Direct calls of the macro code; nothing without a current cycle.
void ncBeginRmatLayer(const char* text);
void ncSendLayerMark113();
void ncSendLayerMark114();
void ncSendLayerMark115();
int ncSendMacroPoint(const double* point, int flag);  // 0
// An auxiliary contour (points in calc coordinates, mapped to NC); any thread; the records of one
// contour are never interleaved with another thread's output.
void ncSendAuxContour(const double* points, int count, const char* name, const char* comment, const char* text);
// Closing records of a job: a held point inside a "link" layer, the numbered layer end of "ppJobID",
// the job end and "5X0". 0.
int ncJobEnd();
// Cycle-type name of the current cycle for the job header.
const char* cycleTypeName();

}  // namespace kx
