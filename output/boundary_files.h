// Boundary, profile and synchronisation files: the contours of a job's geometry source written as
// point text in world coordinates into small files of the temporary directory, for the computation
// to read.
#pragma once

#include <cstdio>

#include "cycle/cycle_record.h"

namespace kx {

// Kind of the contour of the current block.
enum BoundaryContourKind : int {
  kBndNone = 0,
  kBndBoundary = 1,     // "bnd", "**BND n"
  kBndProfile = 2,      // "prf", then "pr2"; "**PRF n"
  kBndSynch = 3,        // "snc", pairs of points, "**SYN n"
  kBndPoint = 4,        // no file: a "P" element gives the start point
  kBndInclination = 5,  // "trc", "**PRF n"
  kBndSegment = 6,      // "snc" like kind 3, counted on its own
  kBndKindCount
};

// Slots of the record's temporary file names; the sixth, "cfg", belongs to the parameter step.
enum BoundaryTempFile : int {
  kTempFileBnd = 0,
  kTempFilePrf = 1,
  kTempFilePr2 = 2,
  kTempFileSnc = 3,
  kTempFileTrc = 4,
};
inline constexpr int kBndTempFileCount = kTempFileTrc + 1;

// Lines of one boundary, profile or synchronisation file (about 4 MB, 16 full circles at the finest
// step; real contours take a few thousand): a contour that would pass them drops its file for the
// rest of the run (with a message), so an outside source cannot fill the disk.
inline constexpr long kBndMaxFileLines = 100000;

// The state of one run of the boundary-file step.
struct BoundaryFileState {
  CycleRecord* cycle = nullptr;          // receives the file names and the synchronisation flag
  std::FILE* file = nullptr;             // the file being written, or none
  bool firstPointWritten = false;        // the open file holds its first point line
  int count[kBndKindCount] = {};         // contours of each kind so far in this run
  bool synchronisationFile = false;      // "snc" was started in this run, by kind 3 or 6
  int openSlot = -1;                     // temporary file slot of the open file
  int openKind = kBndNone;               // its contour kind
  long lines[kBndTempFileCount] = {};    // point lines in each file so far in this run
  bool dropped[kBndTempFileCount] = {};  // the file passed kBndMaxFileLines and was removed
};

// Reads the geometry source of the run (in PCF mode the file the output set-up kept as
// "sourceGeometry", else the geometry name) and writes its contours. 1 when the source was read,
// 0 when it is not of kind "Geometry" (nothing written), -1 when it cannot be opened or holds a
// syntax error (what was written up to the error stays, the open file is ended).
int writeBoundaryFiles(CycleRecord* cycle);

// Ends an open file, then opens the file of the kind and writes its header. 1 when a file is open,
// 0 when it cannot be created, for a third profile or for a file dropped for its length (its points
// are then dropped, with a message); kinds 0, 4 and others open nothing and give 1.
int bndFileOpen(BoundaryFileState& state, int kind);
// Writes "**END" to an open file and closes it.
void bndFileClose(BoundaryFileState& state);
// Points in the calculation frame; written mapped to world (and unmirrored when the mirror transform
// asks it for boundary files). Nothing without an open file. A line beyond kBndMaxFileLines removes
// the file, clears its name and sends a message; the file's later contours in the run are dropped too.
void bndWriteSegment(BoundaryFileState& state, const double* start, const double* end);
void bndWritePair(BoundaryFileState& state, const double* p, const double* q);
// An arc from start to end round the centre (x, y) in the plane z = end z, counter-clockwise unless
// the direction is '-', as a chain of segments of the job's circular macro segment angle (a tenth of it
// beyond a radius of 1000), at least 0.001 rad and 1e-5 along the arc: at most 6,284 lines per arc.
void bndWriteArc(BoundaryFileState& state, char direction, const double* start, const double* end,
                 const double* centre);

}  // namespace kx
