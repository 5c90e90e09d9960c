// The tool-length analysis: every tool position the holder check tests is fed in, and it finds by how
// many steps the stick-out must grow so that holder, head and extension clear the part, or how far it
// could shrink without a new collision; the run reports the result through numbered messages.
#pragma once

#include <cstdint>

namespace kx {

struct ToolDescription;

// Collision classes as seen by the analysis (the thread's hitClass of the tool-assembly check).
inline constexpr int kLengthSeenOther = 0;  // cutter, part facets, cone, shank
inline constexpr int kLengthSeenExtension = 1;
inline constexpr int kLengthSeenHolder = 2;
inline constexpr int kLengthSeenHead = 3;

// One process-wide instance behind a pointer (null while the analysis is off). Created and reported on
// the computation's thread. Each record's search starts from the state the last one left, so the
// result depends on the order of the records: callers feed positions in path order, on one thread.
struct ToolLengthAnalysis {
  std::uint8_t reduceAllowed = 0;
  std::uint8_t extendAllowed = 0;
  double step = 1.0;  // at least 0.1 after set-up
  std::uint8_t active = 1;
  std::uint8_t classesFrozen = 0;
  std::uint8_t seen[5] = {0, 0, 0, 0, 0};  // other, extension, holder, head, spare
  std::uint8_t reported[5] = {0, 0, 0, 0, 0};
  double toolLength = 0.0;  // gauge length plus the cutter's radius (ball) or corner radius
  double freeShank = 0.0;   // holder start less cutting and transition length
  double limitHeight = 0.0;
  std::int32_t reduceSteps = 0;  // non-positive: the reduction still possible
  std::int32_t extendSteps = 0;  // the extension needed
  std::int32_t maxReduceSteps = 0;
};

// Replaces the process-wide analysis; 1 (the pointer stays null when memory runs out).
int toolLengthAnalysisCreate(const ToolDescription* tool, std::int16_t reduce, std::int16_t extend, double step,
                             double limitHeight);
const ToolLengthAnalysis* toolLengthAnalysis();
// Defaults, or a copy of from.
void toolLengthAnalysisInit(ToolLengthAnalysis* a, const ToolLengthAnalysis* from);
// Feeds one tested position: code unchanged without an analysis; else 1 (handled) or -2 (stays a
// collision). Trials use the calling thread's collision entry.
int toolLengthAnalysisRecord(const double p[3], const double axis[3], int hitClass, int code);
// Sends the class warnings not yet sent; 1 when one was sent, 0 without an analysis or when none was.
int toolLengthAnalysisWarn(int mode);
// The warnings, then the length result; nothing without an analysis.
void toolLengthAnalysisReport(std::int16_t mode);
void toolLengthAnalysisFree();

// A colliding position of the tool-assembly checks along a path. Owned by the caller of the check loop
// (one per computation, never process-wide) and passed to each check with its point's path index.
// Checks on several threads may record into one record: the hit of the lowest path index stays (of one
// index, the first recorded), so the answer is the same at any thread count and order.
struct HolderHit {
  double point[3] = {0.0, 0.0, 0.0};
  std::int32_t hit = 0;
  std::int64_t index = 0;  // the path index of point, once hit is set
};
// Records p (null: the origin) at path index `index` into hit (null: nothing), unless hit holds one
// of that index or a lower one. Under a named critical section: safe from parallel loops.
void holderHitStore(HolderHit* hit, std::int64_t index, const double p[3]);

}  // namespace kx
