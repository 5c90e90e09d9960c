/*
 * Keeps one process-wide tool-length analysis in a static slot and updates it for each tested tool
 * position. A collision of holder, head or extension makes it search how many whole steps longer
 * the stick-out must be to clear the part. A free position re-checks whether the pending reduction
 * still clears. Each trial re-runs the assembly collision check with the tool moved along its
 * axis. Create replaces the slot, Record feeds positions, Warn and Report turn the seen classes
 * and step counts into numbered messages, and Free empties the slot. holderHitStore separately
 * keeps the lowest-index colliding point.
 */
#include "collision/tool_length.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "collision/assembly_check.h"
#include "collision/tool_assembly.h"
#include "geom/alloc_hook.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "platform/c_locale.h"
#include "settings/cycle_parameters.h"
#include "settings/tool_description.h"

namespace kx {

namespace {

// Smallest step the analysis uses; a smaller or non-finite step is raised to it.
constexpr double kMinAnalysisStep = 0.1;
// The axis counts as vertical when both its x and y components are below this.
constexpr double kVerticalXY = kAngleTol;
constexpr int kRetrySteps = 100;  // second reach of the extension search
// Step counts are kept within this, so that a huge length or a tiny step cannot overflow them.
constexpr double kMaxSteps = 1.0e6;

// Function-local static: created on first use, replaced by Create and emptied by Free.
std::unique_ptr<ToolLengthAnalysis>& analysisSlot() {
  static std::unique_ptr<ToolLengthAnalysis> slot;
  return slot;
}

// Whole steps of a length, truncated towards zero, within the ceiling (NaN counts as none).
std::int32_t wholeSteps(double length, double step) {
  // Example: length −7.3 with step 0.5 gives trunc(−14.6) = −14. A length of 1e9 with step 1e-3 is
  // clamped to 1e6. The negated test also catches NaN, which gives 0.
  const double n = std::trunc(length / step);
  if (!(std::fabs(n) <= kMaxSteps)) return std::isnan(n) ? 0 : static_cast<std::int32_t>(std::copysign(kMaxSteps, n));
  return static_cast<std::int32_t>(n);
}

// True when the stick-out changed by d (positive: longer) clears holder, head and extension.
bool lengthIsFree(const double p[3], const double axis[3], double d) {
  // A vertical axis raises p by d and uses the translated full check, whose class output is
  // discarded. Any other axis moves p by d along the axis and uses the lite check. A positive
  // result means free.
  if (std::fabs(axis[0]) < kVerticalXY && std::fabs(axis[1]) < kVerticalXY) {
    const double q[3] = {p[0], p[1], p[2] + d};
    int cls = 0;
    return collisionCheckAssemblyTranslated(q, 0, &cls) > 0;
  }
  const double q[3] = {p[0] + d * axis[0], p[1] + d * axis[1], p[2] + d * axis[2]};
  return collisionCheckToolAssemblyLite(q, axis, nullptr) > 0;
}

int classOf(int hitClass, int code) {
  // A class already known, or a non-negative code, is kept. Negative codes map to classes, and any
  // unlisted negative code counts as the holder.
  if (hitClass != kHitNone || code >= 0) return hitClass;
  switch (code) {
    case kAssemblyHitPartFacets:
    case kAssemblyHitPartObstacle:
      return kHitCutter;
    case kAssemblyHitShank:
      return kHitShank;
    case kAssemblyHitExtension:
      return kHitExtension;
    case kAssemblyHitHead:
      return kHitHead;
    default:
      return kHitHolder;
  }
}

void markSeen(ToolLengthAnalysis& a, int c) {
  // Cutter, shank, cone and any other class share the "other" slot; nothing is marked once classes
  // are frozen.
  if (a.classesFrozen || c == kHitNone) return;
  const int index = c == kHitHolder      ? kLengthSeenHolder
                    : c == kHitHead      ? kLengthSeenHead
                    : c == kHitExtension ? kLengthSeenExtension
                                         : kLengthSeenOther;
  a.seen[index] = 1;
}

// Bisects on whole steps between a free and a colliding step count until they are one apart; the free
// end.
std::int32_t freeEndOfSteps(const double p[3], const double axis[3], double step, std::int32_t freeEnd,
                            std::int32_t colliding) {
  // Invariant: freeEnd is free and colliding collides. Example: 0 and −8 try −4, then −6 or −2,
  // and so on until the two are one apart; this works for either sign.
  while (std::abs(freeEnd - colliding) > 1) {
    const std::int32_t mid = colliding + (freeEnd - colliding) / 2;
    if (lengthIsFree(p, axis, mid * step))
      freeEnd = mid;
    else
      colliding = mid;
  }
  return freeEnd;
}

int update(ToolLengthAnalysis& a, const double p[3], const double axis[3], int c) {
  markSeen(a, c);
  if (c == kHitNone) {
    // The position is free at the current length, so 0 is a free end. Example: reduceSteps −20 at
    // step 0.5 tests a shortening of 10; if that collides, the bisection shrinks the reduction
    // toward 0.
    if (a.reduceAllowed && a.reduceSteps != 0 && !lengthIsFree(p, axis, a.reduceSteps * a.step))
      a.reduceSteps = freeEndOfSteps(p, axis, a.step, 0, a.reduceSteps);
    return 1;
  }
  // A longer stick-out moves only holder, head and extension away: the cutter, the part facets, the
  // cone and the shank stay where they collide.
  if (!a.extendAllowed || c == kHitShank || c == kHitCutter || c == kHitCone) return kAssemblyHitPart;
  // Steps from p[2] up to limitHeight, at least 0. Example: limit 100, p[2] 37.3, step 0.5 give
  // 125 steps.
  std::int32_t reach = std::max(0, wholeSteps(a.limitHeight - p[2], a.step));
  if (!lengthIsFree(p, axis, reach * a.step)) {
    reach += kRetrySteps;
    // Still colliding 100 steps further: no extension in reach clears this position.
    if (!lengthIsFree(p, axis, reach * a.step)) return kAssemblyHitPart;
  }
  // The extension found so far already clears this position.
  if (lengthIsFree(p, axis, a.extendSteps * a.step)) return 1;
  // Bisects between reach (free) and the current extension (colliding); the max keeps extendSteps
  // from ever shrinking across records.
  a.extendSteps = std::max(a.extendSteps, freeEndOfSteps(p, axis, a.step, reach, a.extendSteps));
  return 1;
}

void send(int id) { messageNumberValue(message_level::kError, id, "", 0.0); }

// The length in the user's units, with two decimals.
void lengthText(double length, char* out, std::size_t n) { formatC(out, n, "%.2lf", length / unitFactor()); }

}  // namespace

void toolLengthAnalysisInit(ToolLengthAnalysis* a, const ToolLengthAnalysis* from) {
  if (!a) return;
  *a = from ? *from : ToolLengthAnalysis{};
}

int toolLengthAnalysisCreate(const ToolDescription* tool, std::int16_t reduce, std::int16_t extend, double step,
                             double limitHeight) {
  // Emptied first, so an allocation failure leaves no analysis and still returns 1.
  analysisSlot().reset();
  std::unique_ptr<ToolLengthAnalysis> a(tryNew<ToolLengthAnalysis>());
  if (!a) return 1;
  toolLengthAnalysisInit(a.get(), nullptr);
  // Example: 0.05 becomes 0.1; NaN or infinity also becomes 0.1.
  a->step = std::isfinite(step) ? std::max(step, kMinAnalysisStep) : kMinAnalysisStep;
  a->reduceAllowed = reduce != 0;
  a->extendAllowed = extend != 0;
  a->limitHeight = limitHeight;
  if (tool) {
    a->freeShank = tool->holderStart - tool->tipLength - tool->chamferLength;
    a->toolLength = tool->holderStart + (tool->kind == kCutterBall ? tool->radius : tool->cornerRadius);
  }
  // Example: freeShank 12.7 at step 0.5 gives −25, the largest reduction. Without a tool,
  // freeShank stays 0 and no reduction is possible.
  a->maxReduceSteps = -wholeSteps(a->freeShank, a->step);
  a->reduceSteps = a->reduceAllowed ? a->maxReduceSteps : 0;
  analysisSlot() = std::move(a);
  return 1;
}

const ToolLengthAnalysis* toolLengthAnalysis() { return analysisSlot().get(); }

int toolLengthAnalysisRecord(const double p[3], const double axis[3], int hitClass, int code) {
  ToolLengthAnalysis* a = analysisSlot().get();
  // Without an analysis, the caller's code passes through unchanged.
  if (!a) return code;
  return update(*a, p, axis, classOf(hitClass, code));
}

int toolLengthAnalysisWarn(int mode) {
  ToolLengthAnalysis* a = analysisSlot().get();
  if (!a) return 0;
  // Other modes give base 0: the classes are marked as reported without any message being sent.
  const int base = mode == 0   ? message_id::kLengthWarnMode0
                   : mode == 2 ? message_id::kLengthWarnMode2
                   : mode == 3 ? message_id::kLengthWarnMode3
                               : 0;
  int sent = 0;
  const struct {
    int seen, offset;
  } components[] = {{kLengthSeenHead, message_id::kLengthComponentHead},
                    {kLengthSeenHolder, message_id::kLengthComponentHolder},
                    {kLengthSeenExtension, message_id::kLengthComponentExtension}};
  for (const auto& c : components) {
    // Holder, head and extension warnings are skipped while extension is allowed, since their
    // collisions are then met by lengthening.
    if (!a->seen[c.seen] || a->reported[c.seen] || a->extendAllowed) continue;
    if (base) {
      send(base + c.offset);
      sent = 1;
    }
    a->reported[c.seen] = 1;
  }
  // The "other" class is warned about regardless of the extension setting.
  if (a->seen[kLengthSeenOther] && !a->reported[kLengthSeenOther]) {
    if (base) {
      send(base + message_id::kLengthComponentOther);
      sent = 1;
    }
    a->reported[kLengthSeenOther] = 1;
  }
  return sent;
}

void toolLengthAnalysisReport(std::int16_t mode) {
  ToolLengthAnalysis* a = analysisSlot().get();
  if (!a) return;
  toolLengthAnalysisWarn(mode);
  // At most one collision message is sent, in this order of precedence.
  if (a->seen[kLengthSeenOther])
    send(message_id::kLengthHitOther);
  else if (!a->extendAllowed && a->seen[kLengthSeenExtension])
    send(message_id::kLengthHitExtension);
  else if (!a->extendAllowed && a->seen[kLengthSeenHolder])
    send(message_id::kLengthHitHolder);
  else if (!a->extendAllowed && a->seen[kLengthSeenHead])
    send(message_id::kLengthHitHead);
  char current[64], changed[64];
  lengthText(a->toolLength, current, sizeof current);
  const bool componentSeen = a->seen[kLengthSeenHead] || a->seen[kLengthSeenHolder] || a->seen[kLengthSeenExtension];
  // Extension result: either unchanged, or the old and new lengths plus the extension in user
  // units.
  if (a->extendAllowed && componentSeen) {
    if (a->extendSteps == 0) {
      send(message_id::kLengthUnchanged);
    } else {
      lengthText(a->extendSteps * a->step + a->toolLength, changed, sizeof changed);
      messageNumberTwoTexts(message_level::kError, message_id::kLengthExtended, "", current, changed);
      messageNumberValue(message_level::kError, message_id::kLengthExtendedBy, "",
                         a->extendSteps * a->step / unitFactor());
    }
  }
  // Extension allowed with no component hit and no reduction allowed: the length is reported
  // unchanged.
  if (a->extendAllowed && !componentSeen && !a->reduceAllowed) send(message_id::kLengthUnchanged);
  if (a->reduceAllowed) {
    // Reduction is reported only when no component collided; a component hit without extension
    // reports the length unchanged.
    if (!componentSeen) {
      if (a->reduceSteps != 0) {
        lengthText(a->reduceSteps * a->step + a->toolLength, changed, sizeof changed);
        messageNumberTwoTexts(message_level::kError, message_id::kLengthReduced, "", current, changed);
      } else {
        send(message_id::kLengthUnchanged);
      }
    } else if (!a->extendAllowed) {
      send(message_id::kLengthUnchanged);
    }
  }
}

void toolLengthAnalysisFree() { analysisSlot().reset(); }

void holderHitStore(HolderHit* hit, std::int64_t index, const double p[3]) {
  if (!hit) return;
#pragma omp critical(holderHitStore)
  // The lowest path index wins; for an equal index, the first one recorded stays.
  if (!hit->hit || index < hit->index) {
    for (int k = 0; k < 3; ++k) hit->point[k] = p ? p[k] : 0.0;
    hit->index = index;
    hit->hit = 1;
  }
}

}  // namespace kx
