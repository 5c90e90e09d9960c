// Codes of the output records (the first field of every record), shared by the module's emitters,
// the stand-in kernel library and kxhost. The layout each code uses is in output/output_record.h.
#pragma once

#include <cstdint>

namespace kx::record_code {

// Event 0: run frame and errors (name/value layout).
inline constexpr std::uint32_t kError = 101;            // "error" text of a failed step
inline constexpr std::uint32_t kRequiredMissing = 102;  // "error" = "1,(name)": a required variable is missing
inline constexpr std::uint32_t kCycle = 103;            // "cycle" = title, opens a cycle in the POF
inline constexpr std::uint32_t kCycleEnd = 104;         // "cycleEnd" = title
inline constexpr std::uint32_t kMessageFile = 109;      // "msgFile"
inline constexpr std::uint32_t kLayerList = 110;        // "layers": the layer numbers in use
inline constexpr std::uint32_t kConfigSource = 112;     // "cfgSource"
// Event 1: configuration echo.
inline constexpr std::uint32_t kConfigCall = 201;
inline constexpr std::uint32_t kConfigDefinition = 202;
inline constexpr std::uint32_t kConfigFile = 204;
// Event 10: parameters.
inline constexpr std::uint32_t kParameter = 301;
// Event 2: comments (text layout).
inline constexpr std::uint32_t kComment = 1001;
// Event 41: auxiliary contours.
inline constexpr std::uint32_t kAuxContourBegin = 3001;
inline constexpr std::uint32_t kAuxContourEnd = 3002;
inline constexpr std::uint32_t kAuxContourFirstPoint = 3103;  // point layout
inline constexpr std::uint32_t kAuxContourPoint = 3113;       // point layout
// Event 31: motion (move and feed layouts).
inline constexpr std::uint32_t kFeed = 3102;
inline constexpr std::uint32_t kDrillPoint = 3104;
inline constexpr std::uint32_t kTurnFeed = 3106;  // a feed record mapped for turning
inline constexpr std::uint32_t kRapid = 3107;
inline constexpr std::uint32_t kRapidAxis = 3109;
inline constexpr std::uint32_t kFeedMove = 3114;
inline constexpr std::uint32_t kFeedMoveAxis = 3118;
// Event 11: tool axis (name/value layout).
inline constexpr std::uint32_t kToolAxis = 3131;
// Event 32: the same motion for the second channel.
inline constexpr std::uint32_t kFeed32 = 4002;
inline constexpr std::uint32_t kFeedMove32 = 4007;
inline constexpr std::uint32_t kRapid32 = 4016;
inline constexpr std::uint32_t kRapidAxis32 = 4019;
inline constexpr std::uint32_t kFeedMoveAxis32 = 4020;
// Event 12: layers (layer layout).
inline constexpr std::uint32_t kLayerBegin = 5001;
inline constexpr std::uint32_t kLayerEnd = 5002;
inline constexpr std::uint32_t kJobEnd = 5004;
inline constexpr std::uint32_t kLayerMark = 5005;

// Records in the move layout.
constexpr bool isMoveCode(std::uint32_t c) {
  return c == kRapid || c == kRapidAxis || c == kFeedMove || c == kFeedMoveAxis || c == kRapid32 || c == kRapidAxis32 ||
         c == kFeedMove32 || c == kFeedMoveAxis32;
}
// Move records that carry a tool axis.
constexpr bool moveHasAxis(std::uint32_t c) {
  return c == kRapidAxis || c == kFeedMoveAxis || c == kRapidAxis32 || c == kFeedMoveAxis32;
}
// Records in the layer layout.
constexpr bool isLayerCode(std::uint32_t c) { return c == kLayerBegin || c == kLayerEnd || c == kLayerMark; }
// Records in the point layout.
constexpr bool isPointCode(std::uint32_t c) { return c == kAuxContourFirstPoint || c == kAuxContourPoint; }

}  // namespace kx::record_code
