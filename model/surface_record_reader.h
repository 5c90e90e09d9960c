// Readers of "oBsplSrf" objects of exchange files into SurfaceRecords. They read the fixed line
// layout the surface writer produces, line by line.
#pragma once

#include <cstdio>

#include "nurbs/surface_record.h"

namespace kx {

// Longest line the readers take; a longer one fails the object it stands in.
inline constexpr int kSurfaceLineLength = 1023;
// Largest number of knots in one direction, of control points, and of points of one contour.
inline constexpr int kSurfaceMaxCount = 400000;

// Reads every "oBsplSrf" or "oPipeSrf" object that starts at the beginning of a line and appends it to
// the list; then, when mirror flag 2 is set, mirrors the control points of the records read.
// kSurfaceFileRead; kSurfaceFileNothing for a null name or list; kSurfaceReadFailed when the file
// cannot be opened or memory is short; the object reader's failure otherwise (the records read
// before stay in the list).
inline constexpr int kSurfaceFileRead = 1;
inline constexpr int kSurfaceFileNothing = 0;
int surfaceRecordListReadFile(const char* fileName, SurfaceRecordList* list);

// Read one object whose first line has just been read: kSurfaceObjectRead (0, not 1) with the record
// filled, kSurfaceReadFailed on failure (the record is then left empty).
inline constexpr int kSurfaceObjectRead = 0;
inline constexpr int kSurfaceReadFailed = -1;
// The checked reader reports progress (verbose) and the reason of a failure as messages; the other
// makes the same checks silently.
int surfaceRecordReadChecked(std::FILE* stream, SurfaceRecord* record);
int surfaceRecordRead(std::FILE* stream, SurfaceRecord* record);

// The reader mode word (process-wide, set before reading). It selects only the collinear-point
// variant of the trim loops, which a switch keeps off.
void surfaceReaderSetMode(int mode);

}  // namespace kx
