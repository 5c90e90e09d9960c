// The machine-head (B/C) avoidance: reorients the tool axes of a path so that the tool assembly clears
// the machine head. It moves one rotation angle of the axis (the tilt B or the turn C) and keeps the
// other: for every live section of the path it finds the free windows of that angle, fits one smooth
// course of it through them and rebuilds the axes. No run selects it: its mode is 0 unless a test sets it.
//
// Everything runs on the calling thread except the section checks (the two below and the global C
// strategy's check of its fitted axes) and the C window search, which are parallel loops that must be the
// only active team (call the entry from the host's thread). The
// process-wide state it reads and writes (orient/orient_state.h, the fitters' keep-start switch) makes
// it not reentrant.
#pragma once

#include <cstdint>

namespace kx {

struct AxisAngleList;
struct FiveAxisSettings;
struct FitConstraints;
struct PathPointList;

// The kind of the next path handed to the holder check: 3 a link, 1 a retract; 0 a fillet path. The next
// holderCheckPath takes it and clears it, whether or not its settings enter the avoidance, and hands it
// to toolAxisAvoidHeadCollision with the call.
void avoidanceSetNextPathKind(std::int32_t kind);
std::int32_t avoidanceNextPathKind();

// Result of the entry for a section that could not be freed.
inline constexpr int kHeadAvoidFailed = -20;

// The entry. The path must carry axes (one without axes is only checked point by point and cut at its
// first collision). 1 when nothing had to change or every collision was resolved; 2 when a link or
// retract path had to move its first axis; kHeadAvoidFailed when a section could not be freed, or the
// negative code of the assembly check that ended the point-by-point re-check of such a section. On every
// negative result the path ends after the last point known to be free. pathKind: the path's kind (bit 1
// keeps its start orientation, bit 2 constrains its end).
int toolAxisAvoidHeadCollision(PathPointList* path, const FiveAxisSettings* settings, int pathKind = 0);

// The mode switch for one section whose list carries the collision flags. settings is the call's copy:
// its avoidance mode (holderOption) picks the axis, 1 or 3 B, 2 or 4 C; its strategy (avoidanceStrategy) 0 global
// or 2 selective. The strategy's result (at least 0 when the list holds fitted angles), -2 for another
// strategy, 1 for another mode (nothing fitted, the flags stay).
int avoidanceSelectMode(AxisAngleList* list, const FiveAxisSettings& settings, PathPointList* section, int pathKind,
                        FitConstraints& fit);

// The four strategies over a section and its angle list (same count and order). pathKind bit 1 keeps the
// section's start orientation, bit 2 constrains its end. At least 0 when the list holds the fitted angles
// (and the section the axes from them); the collision flags then mark the entries whose fitted axis still
// collides. -2 when the strategy failed; -3 (selective only) when the search diverged.
int avoidGlobalB(AxisAngleList* list, PathPointList* section, const FiveAxisSettings& settings, int pathKind,
                 FitConstraints& fit);
int avoidGlobalC(AxisAngleList* list, PathPointList* section, const FiveAxisSettings& settings, int pathKind,
                 FitConstraints& fit);
int avoidSelectiveB(AxisAngleList* list, PathPointList* section, const FiveAxisSettings& settings, int pathKind,
                    FitConstraints& fit);
int avoidSelectiveC(AxisAngleList* list, PathPointList* section, const FiveAxisSettings& settings, int pathKind,
                    FitConstraints& fit);

// --- sections and flagged runs ---
// From index from on, the first run of consecutive points of kind neither gap nor holder hit: 1 with its
// ends in first and last, else 0.
int pathFindLiveSection(const PathPointList* path, int from, int* first, int* last);
// From index from on, the first run of entries with the collision flag: 1 with its ends, else 0.
int angleListFindFlaggedRun(const AxisAngleList* list, int from, int* first, int* last);
// The number of flagged runs; their lengths added up in flagged.
int angleListCountFlaggedRuns(const AxisAngleList* list, int* flagged);
void angleListClearFlags(AxisAngleList* list);
// Every C window of positive width narrowed by fraction of its width, half on each side.
void angleListNarrowC(AxisAngleList* list, double fraction);

// --- section checks (parallel, dynamic schedule, chunk 1) ---
// Every point of the section with its own axis: the entry of a point whose check is negative gets its
// collision flag. 1 when some point collides, else 0.
int sectionCheckParallel(const PathPointList* section, AxisAngleList* list);
// Every point with the axis of its entry's C and B, the axis the section gets: flags set as above, others
// left as they are. 1 when none collides, else 0.
int angleListCheckParallel(const PathPointList* section, AxisAngleList* list);

// Vertical-first mode: every axis of the section upright (a kept start of a tilted first axis blended
// toward upright over five tool radii of chord), then checked in order. 1 all free, 0 at a collision.
int sectionTryVerticalAxes(const FiveAxisSettings& settings, PathPointList* section, int pathKind);

}  // namespace kx
