/*
 * Turns cutting-tool settings into NC parameter records for feeds and spindle speeds, all sent
 * through param() to the cycle returned by ncCycle(). ncJobHeader() must run first: it sets the
 * base feed and base spindle speed in the shared ncOutputState() and seeds both value stacks, and
 * later calls use those bases as divisors for the factors they emit. After that, push/pop calls
 * change the feed or spindle speed, ncSelectFeed() picks the base, reduced or plunge feed for each
 * move, and ncAdaptFeed() lowers the feed while the tool axis turns.
 */
#include "output/nc_feed.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "cycle/parameter_hooks.h"
#include "geom/vec3.h"
#include "output/emitters.h"
#include "output/number_format.h"
#include "platform/c_locale.h"
#include "settings/cycle_parameters.h"

namespace kx {

namespace {

// Feeds, spindle speeds and their ratios closer than this are equal. Not lengths, so not kGeomTol
// (geom/tolerances.h), though the value is the same.
constexpr double kFeedTol = 1e-5;
// Axis changes below this in every component are no change.
constexpr double kAxisChangeTol = 1e-11;
// The adapted feed is sent again only when it moved by this much.
constexpr double kAdaptedFeedStep = 1.0;

// The position in this table is the alias index kept in feedAliasIndex: 0 is the plunge feed, 1
// the base feed and 2 the reduced feed, the indices ncJobHeader() and ncSelectFeed() assign.
constexpr const char* kFeedAliases[kFeedAliasCount] = {"FZ",
                                                       "FX",
                                                       "reducedFeedrate",
                                                       "approachFeedrate",
                                                       "retractFeedrate",
                                                       "infeedFeedrate",
                                                       "fullSectionFeedrate",
                                                       "clearanceFeedrate",
                                                       "leadingEdgeFeedrate",
                                                       "trailingEdgeFeedrate",
                                                       "finalPathFeedrate",
                                                       "springPathFeedrate",
                                                       "fastRetractFeedrate",
                                                       "hatchFeedrate"};
// Index 0, "S", is the base spindle alias that ncJobHeader() seeds the spindle stack with.
constexpr const char* kSpindleAliases[kSpindleAliasCount] = {"S",
                                                             "finalPathSpindleSpeed",
                                                             "springPathSpindleSpeed",
                                                             "fullSectionSpindleSpeed",
                                                             "roughingSpeed",
                                                             "approachSpeed"};

// The formatted text belongs to the temporary, so Number(v).text stays valid only until the end of
// the full expression that creates it, which covers each param() call and string concatenation
// below.
struct Number {
  char text[kOutputNumberSize];
  explicit Number(double v) { formatOutputNumber(text, v); }
};

// Without a current NC cycle the parameter is silently dropped.
void param(const char* name, const char* value) {
  if (CycleRecord* cycle = ncCycle()) sendParameterRecord(cycle, name, value);
}

// Every alias defined here uses the factor "1".
void aliasDef(const char* alias, const char* base, const char* valueText) {
  if (CycleRecord* cycle = ncCycle()) sendAliasDef(cycle, alias, base, valueText, "1");
}

// "tr" as a factor of the base alias: the alias alone for a ratio of 1.
void sendFactor(const char* base, double ratio) {
  // For example, ratio 0.5 on "FX" sends "tr" = "FX*" followed by the formatted 0.5, and a ratio
  // of 1.000001 sends "tr" = "FX" alone.
  if (std::fabs(ratio - 1.0) < kFeedTol) {
    param("tr", base);
    return;
  }
  const std::string text = std::string(base) + "*" + Number(ratio).text;
  param("tr", text.c_str());
}

// The base entry sits below the pushed entries and is never popped; a top of -1 means nothing has
// been pushed.
void stackInit(ValueStack& s, double value, int alias) {
  s.base = {value, alias};
  s.top = -1;
}

int stackPush(ValueStack& s, double value, int alias) {
  // A full stack returns -1 and leaves the stack unchanged.
  if (s.top + 1 >= kStackDepth) return -1;
  s.entries[++s.top] = {value, alias};
  return 1;
}

// Sends the spindle alias and speed factor of a pair (steps 3 to 5 of a spindle change).
void useSpindle(NcOutputState& s, double speed, int alias) {
  s.spindleAliasIndex = alias;
  param("aliasUse", spindleAliasName(alias));
  // A base speed of 0 gives ratio 1, so the factor never divides by zero.
  const double ratio = std::fabs(s.baseSpindleSpeed) >= kFeedTol ? speed / s.baseSpindleSpeed : 1.0;
  sendFactor("S", ratio);
}

void setFeed(NcOutputState& s, double value, int alias) {
  // Changes below kFeedTol do nothing, so the alias and feedChanged also stay as they were.
  if (std::fabs(s.currentFeed - value) < kFeedTol) return;
  s.currentFeed = value;
  s.feedAliasIndex = alias;
  s.feedChanged = 1;
}

}  // namespace

// One settings object per process, created on first use.
NcToolSettings& ncToolSettings() {
  static NcToolSettings settings;
  return settings;
}

const char* feedAliasName(int index) { return index >= 0 && index < kFeedAliasCount ? kFeedAliases[index] : nullptr; }

const char* spindleAliasName(int index) {
  return index >= 0 && index < kSpindleAliasCount ? kSpindleAliases[index] : nullptr;
}

void feedStackInit(double value, int alias) { stackInit(ncOutputState().feedStack, value, alias); }
int feedStackPush(double value, int alias) { return stackPush(ncOutputState().feedStack, value, alias); }

// Returns the top entry and then drops it; the base entry is never returned.
int feedStackPop(double* value, int* alias) {
  ValueStack& s = ncOutputState().feedStack;
  if (s.top < 0) return -1;
  *value = s.entries[s.top].value;
  *alias = s.entries[s.top].alias;
  --s.top;
  return 1;
}

void spindleStackInit(double value, int alias) { stackInit(ncOutputState().spindleStack, value, alias); }
int spindleStackPush(double value, int alias) { return stackPush(ncOutputState().spindleStack, value, alias); }

// Unlike the feed stack, this drops the top entry and returns the entry now on top, or the base
// once the stack is empty. With base 1000 and one push of 2000, a pop returns 1000 with alias 0,
// the speed in effect before the push.
int spindleStackPop(double* value, int* alias) {
  ValueStack& s = ncOutputState().spindleStack;
  if (s.top < 0) return -1;
  --s.top;
  const ValueStack::Entry& e = s.top >= 0 ? s.entries[s.top] : s.base;
  *value = e.value;
  *alias = e.alias;
  return 1;
}

int ncJobHeader(const NcToolSettings& t) {
  NcOutputState& s = ncOutputState();
  s.baseFeed = t.cuttingFeed;
  // A reduced feed of 0 falls back to the base feed; ncSelectFeed() then never switches to the
  // reduced feed.
  s.reducedFeed = t.reducedFeed == 0.0 ? s.baseFeed : t.reducedFeed;
  s.currentFeed = s.baseFeed;
  s.feedMode = 0;
  feedStackInit(s.baseFeed, 1);
  spindleStackInit(t.spindleSpeed, 0);
  // 0 is "none", 2 "counterClockwise", and any other value "clockwise".
  const char* direction =
      t.spindleDirection == 0 ? "none" : (t.spindleDirection == 2 ? "counterClockwise" : "clockwise");

  param("cycleFct", cycleTypeName());
  char text[128];
  const double unit = unitFactor();
  // Only the clearance plane includes the offset: with a plane of 50, a unit factor of 1 and an
  // offset of 2, CPLANE is 52 and RPLANE is 50.
  const double clearance = t.clearancePlane / unit + clearancePlaneOffset();
  formatC(text, sizeof text, "F:clearancePlane:=%.4lf", clearance);
  param("arg", text);
  param("CPLANE", Number(clearance).text);
  const double retract = t.clearancePlane / unit;
  formatC(text, sizeof text, "F:retractPlane:=%.4lf", retract);
  param("arg", text);
  param("RPLANE", Number(retract).text);
  const double distance = t.clearanceDistance / unit;
  formatC(text, sizeof text, "F:clearanceDistance:=%.4lf", distance);
  param("arg", text);
  param("CDIST", Number(distance).text);
  formatC(text, sizeof text, "%ld", static_cast<long>(t.toolNumber));
  param("T", text);

  aliasDef("FX", "FX", Number(s.baseFeed).text);
  aliasDef("FZ", "FZ", Number(t.plungeFeed).text);
  const struct {
    const char* alias;
    double value;
  } feeds[] = {{"reducedFeedrate", t.reducedFeed},         {"fullSectionFeedrate", t.fullSectionFeed},
               {"approachFeedrate", t.approachFeed},       {"retractFeedrate", t.retractFeed},
               {"infeedFeedrate", t.infeedFeed},           {"clearanceFeedrate", t.clearanceFeed},
               {"leadingEdgeFeedrate", t.leadingEdgeFeed}, {"trailingEdgeFeedrate", t.trailingEdgeFeed},
               {"finalPathFeedrate", t.finalPathFeed},     {"springPathFeedrate", t.springPathFeed},
               {"fastRetractFeedrate", t.fastRetractFeed}};
  // A feed whose magnitude is below kFeedTol gets no alias.
  for (const auto& f : feeds)
    if (std::fabs(f.value) >= kFeedTol) aliasDef(f.alias, "FX", Number(f.value).text);
  // Feeds that only a keyword file gives, announced with the text as written.
  const struct {
    const char* keyword;
    const char* alias;
  } keywordFeeds[] = {
      {"*HIGH_FEEDRATE", "highFeedrate"}, {"*RAMP_FEEDRATE", "rampFeedrate"}, {"*SLOT_FEEDRATE", "slotFeedrate"}};
  if (CycleRecord* cycle = ncCycle()) {
    for (const auto& k : keywordFeeds) {
      // The returned string is freed here by the caller. Its text is passed on unchanged, and only
      // a value above kFeedTol is announced.
      char* value = variableListFindLast(cycle->keywordList, k.keyword, nullptr);
      if (value && parseFiniteNumber(value, nullptr) > kFeedTol) aliasDef(k.alias, "FX", value);
      std::free(value);
    }
  }

  aliasDef("S", "S", Number(t.spindleSpeed).text);
  const struct {
    const char* alias;
    double value;
  } speeds[] = {{"finalPathSpindleSpeed", t.finalPathSpindleSpeed},
                {"springPathSpindleSpeed", t.springPathSpindleSpeed},
                {"fullSectionSpindleSpeed", t.fullSectionSpindleSpeed}};
  for (const auto& sp : speeds)
    if (std::fabs(sp.value) >= kFeedTol) aliasDef(sp.alias, "S", Number(sp.value).text);

  s.baseSpindleSpeed = t.spindleSpeed;
  // An index with no alias name falls back to "S".
  const char* spindleAlias = spindleAliasName(s.spindleAliasIndex);
  param("aliasUse", spindleAlias ? spindleAlias : "S");
  param("S", Number(t.spindleSpeed).text);
  param("SR", direction);
  param("tr", "S");
  param("tr", "SR");
  param("FX", Number(s.baseFeed).text);
  param("FZ", Number(t.plungeFeed).text);
  param("aliasUse", "FX");
  param("tr", "FX");
  // Leaves the active aliases as FX and S, the same ones the aliasUse records above announced.
  s.feedAliasIndex = 1;
  s.spindleAliasIndex = 0;
  return 0;
}

void ncFeedOutput(int force) {
  NcOutputState& s = ncOutputState();
  // In feed-stack mode 2 nothing is sent unless the caller forces it.
  if (!force && s.feedStackMode == 2) return;
  // A base feed of 0 has no factor: the feed counts as the base feed, as for the spindle.
  const double ratio = std::fabs(s.baseFeed) >= kFeedTol ? s.currentFeed / s.baseFeed : 1.0;
  // With a base feed of 1000 and a current feed of 500, this sends the current alias name and then
  // "tr" = "FX*" followed by the formatted 0.5. A current feed of 0 gives ratio 0 and sends
  // nothing.
  if (std::fabs(s.currentFeed) >= kFeedTol) param("aliasUse", feedAliasName(s.feedAliasIndex));
  if (std::fabs(ratio) >= kFeedTol) sendFactor("FX", ratio);
}

// An unknown alias or a full stack returns -1 before the feed changes. Mode 1 pushes the new
// value, mode 2 pushes the value being replaced, and mode 0 pushes nothing.
int ncPushFeed(double value, int alias) {
  NcOutputState& s = ncOutputState();
  if (!feedAliasName(alias)) return -1;
  if (s.feedStackMode == 1 && feedStackPush(value, alias) < 0) return -1;
  if (s.feedStackMode == 2 && feedStackPush(s.currentFeed, s.feedAliasIndex) < 0) return -1;
  setFeed(s, value, alias);
  return 1;
}

// Only updates the state and feedChanged; no record is sent here.
int ncPopFeed() {
  double value;
  int alias;
  if (feedStackPop(&value, &alias) < 0) return -1;
  setFeed(ncOutputState(), value, alias);
  return 1;
}

void ncSetFeedStackMode(int mode) { ncOutputState().feedStackMode = mode; }

int ncSetSpindleSpeed(double speed, int alias) {
  // A speed of about 0 counts as success and is neither pushed nor sent.
  if (std::fabs(speed) < kFeedTol) return 1;
  if (!spindleAliasName(alias)) return -1;
  if (spindleStackPush(speed, alias) < 0) return -1;
  useSpindle(ncOutputState(), speed, alias);
  return 1;
}

int ncPopSpindleSpeed() {
  double speed;
  int alias;
  if (spindleStackPop(&speed, &alias) < 0) return -1;
  useSpindle(ncOutputState(), speed, alias);
  return 1;
}

void ncForceReducedFeed(double value) {
  NcOutputState& s = ncOutputState();
  s.reducedFeedRequested = value;
  // Passing 0 clears the forced reduced feed.
  s.reducedFeedForced = value != 0.0;
}

int ncReducedFeedForced() { return ncOutputState().reducedFeedForced; }

void ncSetAutoFeed(int on, double radius) {
  NcOutputState& s = ncOutputState();
  s.autoFeedOn = on;
  s.autoFeedRadius = radius;
}

void ncSwitchApproachFeed(int) {}
void ncSwitchRetractFeed(int) {}
void ncSwitchInfeedFeed(int) {}
void ncSetSbsSection(int) {}

// Mode 0 is the base feed, 1 the reduced feed and 2 the plunge feed FZ. c is the move's component
// along toolAxis per unit of length. With plungeLimit 0.5 and toolAxis (0,0,1), a move of (0,0,-3)
// gives c = -1 and mode 2, and (3,0,-3) gives c ≈ -0.707 and mode 1. A zero-length move returns -1
// and changes nothing. Records are sent only when the mode differs from feedMode.
int ncSelectFeed(const double* point) {
  NcOutputState& s = ncOutputState();
  int mode = 0;
  if (s.lastMoveKind >= 0) {
    const double length = vec3Distance(s.lastPoint, point);
    if (length < kFeedTol) return -1;
    double d[3];
    vec3Sub(point, s.lastPoint, d);
    const double c = vec3Dot(d, s.toolAxis) / length;
    if (c < -s.plungeLimit) {
      mode = std::fabs(c + 1.0) < kFeedTol ? 2 : 1;
      if (mode == 1 && s.reducedFeed == s.baseFeed) mode = 0;
    }
  }
  if (mode == 0 && s.reducedFeedForced) mode = 1;
  if (mode == 2 && s.feedMode != 2) {
    param("aliasUse", "FZ");
    param("tr", "FZ");
    s.feedMode = 2;
  } else if (mode == 1 && s.feedMode != 1) {
    s.currentFeed = s.reducedFeed;
    s.feedAliasIndex = 2;
    ncFeedOutput(0);
    s.feedMode = 1;
  } else if (mode == 0 && s.feedMode != 0) {
    s.currentFeed = s.baseFeed;
    s.feedAliasIndex = 1;
    ncFeedOutput(0);
    s.feedMode = 0;
  }
  return 0;
}

void ncAdaptFeed(const double* lastPoint, const double* point, const double* lastAxis, const double* axis) {
  NcOutputState& s = ncOutputState();
  // A radius of at most kFeedTol switches automatic feed off.
  if (s.autoFeedRadius <= kFeedTol) {
    s.autoFeedOn = 0;
    return;
  }
  if (std::fabs(lastAxis[0] - axis[0]) < kAxisChangeTol && std::fabs(lastAxis[1] - axis[1]) < kAxisChangeTol &&
      std::fabs(lastAxis[2] - axis[2]) < kAxisChangeTol)
    return;
  const double alpha = safeAcos(vec3Dot(axis, lastAxis));
  if (std::fabs(alpha) < kFeedTol) return;
  const double d = vec3Distance(lastPoint, point);
  // The feed shrinks as the axis rotation grows against the move length: with radius 10, an angle
  // of 0.1 and a distance of 1, the factor is 1/(1+1), so a current feed of 1000 becomes 500. The
  // result is sent only when it differs from the last adapted feed by at least 1.
  const double feed = d / (s.autoFeedRadius * alpha + d) * s.currentFeed;
  if (std::fabs(s.lastAdaptedFeed - feed) < kAdaptedFeedStep) return;
  s.lastAdaptedFeed = feed;
  param("FX", Number(feed).text);
  param("tr", "FX");
}

}  // namespace kx
