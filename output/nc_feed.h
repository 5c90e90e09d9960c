// Feeds, spindle speeds and the job header of the NC output: aliases announced by the header, the feed
// and spindle stacks, feed changes of the macro code and the automatic feed choice per feed move.
#pragma once

#include <cstdint>

#include "output/nc_output.h"

namespace kx {

// The tool and feed values the job header announces. Process-wide; filled by the run set-up before
// the header is sent, read-only afterwards.
struct NcToolSettings {
  std::int32_t toolNumber = 0;        // *WKZNUMMER
  double cuttingFeed = 0.0;           // *XVORSCHUB
  double plungeFeed = 0.0;            // *ZVORSCHUB
  double spindleSpeed = 0.0;          // *DREHZAHL
  std::int16_t spindleDirection = 0;  // *DREHRICHT: 0 none, 2 counter-clockwise, other clockwise
  double clearanceDistance = 0.0;     // *SICHDIST
  double clearancePlane = 0.0;        // *CLEAR_RADIUS in clear mode, else *SICHEBENE
  double reducedFeed = 0.0;           // *RVORSCHUB
  double fullSectionFeed = 0.0;       // *VVORSCHUB
  double approachFeed = 0.0;
  double retractFeed = 0.0;
  double infeedFeed = 0.0;
  double clearanceFeed = 0.0;     // *CLEAR_FEEDRATE
  double leadingEdgeFeed = 0.0;   // *LEAD_FEEDRATE
  double trailingEdgeFeed = 0.0;  // *TRAIL_FEEDRATE
  double finalPathFeed = 0.0;
  double springPathFeed = 0.0;
  double fastRetractFeed = 0.0;
  double finalPathSpindleSpeed = 0.0;
  double springPathSpindleSpeed = 0.0;
  double fullSectionSpindleSpeed = 0.0;
};
NcToolSettings& ncToolSettings();

inline constexpr int kFeedAliasCount = 14;
inline constexpr int kSpindleAliasCount = 6;
// "FZ", "FX", "reducedFeedrate", ... by index; null outside the table.
const char* feedAliasName(int index);
const char* spindleAliasName(int index);

// The header of a job (after ncOutputReset): feed and spindle state, planes, tool, alias definitions. 0.
int ncJobHeader(const NcToolSettings& settings);

// 1; -1 when the stack is full or the alias index is unknown (nothing changes then).
int ncPushFeed(double value, int alias);
int ncPopFeed();  // 1; -1 when the stack is empty
void ncSetFeedStackMode(int mode);
// 1 (also when the speed is too small to count); -1 when the stack is full or the alias is unknown.
int ncSetSpindleSpeed(double speed, int alias);
int ncPopSpindleSpeed();  // 1; -1 when the stack is empty
void ncForceReducedFeed(double value);
int ncReducedFeedForced();
void ncSetAutoFeed(int on, double radius);
// Their feeds are 0 for the whole job, so the switches change nothing.
void ncSwitchApproachFeed(int on);
void ncSwitchRetractFeed(int on);
void ncSwitchInfeedFeed(int on);
void ncSetSbsSection(int state);  // nothing
// The waiting feed: "aliasUse" and "tr" of the current feed as a factor of the base feed.
void ncFeedOutput(int force);

// Stacks: init sets the base pair and empties; push 1 or -1 when full; pop 1 or -1 when empty. The feed
// pop gives the top entry; the spindle pop gives the entry under it (or the base pair).
void feedStackInit(double value, int alias);
int feedStackPush(double value, int alias);
int feedStackPop(double* value, int* alias);
void spindleStackInit(double value, int alias);
int spindleStackPush(double value, int alias);
int spindleStackPop(double* value, int* alias);

// Steps of a feed move (ncPathPoint): the feed choice (0, or -1 when the point is to be dropped) and
// the adaptation of the feed to a tool-axis change.
int ncSelectFeed(const double* point);
void ncAdaptFeed(const double* lastPoint, const double* point, const double* lastAxis, const double* axis);

}  // namespace kx
