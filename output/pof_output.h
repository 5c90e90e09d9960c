// POF output: the channel functions that hand records to the kernel library, which writes the POF
// text, and the run's tool contour that the library reads from the cycle record.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cycle/cycle_record.h"
#include "output/event_channel.h"

namespace kx {

// Kinds of a contour element.
enum ContourElementKind : std::uint32_t {
  kContourStart = 0,     // a, b: the point
  kContourLine = 1,      // a, b: end point
  kContourArcMinus = 2,  // a, b: end point; c, d: centre; direction text begins with "-"
  kContourArcPlus = 3,   // the same, other direction
};

struct ContourElement {
  std::uint32_t kind;
  double a, b, c, d;
};

// Read by the kernel library through the cycle record, so a plain layout: count, capacity, array.
// The array is calloc'ed and grows by kContourListGrowth.
struct ContourElementList {
  std::int32_t count;
  std::int32_t capacity;
  ContourElement* elements;
};

inline constexpr std::int32_t kContourListGrowth = 32;

// Order of the five lists.
enum ToolContourPart : int {
  kToolContourTool,
  kToolContourExtrusion,
  kToolContourHolder,
  kToolContourHead,
  kToolContourExtension,
  kToolContourPartCount
};

struct ToolContour {
  ContourElementList lists[kToolContourPartCount];
};

// Adds the start point to an empty list; a list with elements is left alone. 1 when added.
int contourListStart(ContourElementList* list, double x, double y);
// Appends a line or an arc (kind 2 or 3) to a list that has a start; 1 when added, 0 when the
// list is empty or cannot grow.
int contourListLine(ContourElementList* list, double x, double y);
int contourListArc(ContourElementList* list, double x, double y, double cx, double cy, std::uint32_t kind);

// Empties the five lists, then fills them from the named file (null: stays empty).
void toolContourRead(const char* fileName, ToolContour* contour);
// Releases the lists' arrays and zero-fills the record.
void toolContourFree(ToolContour* contour);

// Hands a regular file to the kernel library (1); anything else makes it write to standard
// output (0). The caller keeps a stream that was not taken.
int pofSetFile(CycleRecord* cycle, std::FILE* file);
// The writer the kernel library writes all POF text through.
void pofTextWriter(std::FILE* file, const char* text);

// Channel functions of POF mode: 1 for success, 0 for failure.
int pofChannelHandler(CycleRecord* cycle, OutputRecord* record);
// The layer channel of an event (1, 2, 10, 11, 12, 20, 31, 32, 35, 36), null for others.
ChannelFunction pofLayerChannelFor(unsigned eventId);
// The marker channel of an event (3, 4, 5, 6), null for others.
ChannelFunction pofMarkerChannelFor(unsigned eventId);
int pofDrillPointChannel(CycleRecord* cycle, OutputRecord* record);

}  // namespace kx
