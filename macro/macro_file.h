// Macro files (kind 100): a small turtle language that moves a frame from the path end outward with
// straight moves, arcs and frame rotations. The file is outside input: any byte sequence gives a macro
// or a syntax error, numbers are read in the C locale, and a number that is not finite is an error.
//
// A line is read in pieces of at most 512 characters (a longer line gives several pieces, each read as
// a line of its own; the rest of a long comment is then a syntax error), cut at its first line feed or
// carriage return, then at its first "#", and stripped of trailing spaces; an empty line is skipped.
// Every other line is KEYWORD(arguments): the keyword is the text before the first "(" without its
// spaces, the arguments the text up to the last ")". A line without "(" is a syntax error; so is one
// without a ")" after it (decided here: such a line has no argument text).
#pragma once

#include <cstddef>
#include <cstdint>

#include "macro/macro_path.h"
#include "settings/run_settings.h"

namespace kx {

inline constexpr int kMacroFilePiece = 512;          // characters read per piece of a line
inline constexpr int kMacroFileGrowth = 100;         // places the record starts with; it grows by doubling
inline constexpr int kMacroFileMaxPoints = 1000000;  // a file asking for more fails like exhausted memory

// Command codes of macroFileParseCommand.
enum MacroFileCommand : int {
  kMacroFileLine = 1,   // LINE(length[, b, c]): a move along X; b and c are ignored
  kMacroFileArc = 2,    // ARC(radius, degrees, dz): chords in the X-Y plane, z changing by dz, then ROTZ
  kMacroFileRotX = 10,  // ROTX(degrees): the frame turns about X
  kMacroFileRotY = 11,
  kMacroFileRotZ = 12,
  kMacroFileCC = 20,  // CC(any), PP(any): kept in the line chain, no geometry
  kMacroFilePP = 30,
};

// The moving frame: three unit rows.
struct MacroFileFrame {
  double x[3];
  double y[3];
  double z[3];
};

// X = the unit backward tangent (p1 - p2), Y = unit (+z x X), Z = unit (X x Y): 1, or 0 when p1 and p2
// lie within 1e-5 or X is vertical.
int macroFileStartFrame(const double* p1, const double* p2, MacroFileFrame* frame);
// Cuts the NUL-terminated piece in place (line end, comment, trailing spaces); its new length.
std::size_t macroFileTrimLine(char* line);
// The command code of a trimmed line, its argument text copied into args (NUL-terminated, at most
// argsSize - 1 characters); -1 for a syntax error.
int macroFileParseCommand(const char* line, char* args, std::size_t argsSize);
// Up to three numbers separated by ","; a missing or unreadable one is 0. 1, or 0 when one is not finite.
int macroFileParseNumbers(const char* args, double* values);
// Appends an owned copy of the line with the current point count to the chain ending at *tail, and
// moves *tail on: 1, or 0 when memory runs out.
int macroFileKeepLine(MacroPath* macro, std::unique_ptr<MacroSourceLine>** tail, const char* line);
// Appends q, doubling the record's room when full: 1, or 0 when memory or the point limit runs out or q
// is not finite.
int macroFileAppendPoint(MacroPath* macro, const double* q);
// Appends last point + length X: 1, or 0.
int macroFileLine(MacroPath* macro, const MacroFileFrame& frame, double length);
// The arc of n = trunc(|theta / step|) + 1 equal chords of a circle of the radius, the k-th chord along
// cos(k theta / n) X + sin(k theta / n) Y and rising dz / n, then the frame turns about Z by the angle.
// A step that gives no finite count (0) adds no point. 1, or 0 when a point cannot be added.
int macroFileArc(MacroPath* macro, MacroFileFrame& frame, double radius, double degrees, double dz, double step);
// Turns the frame about its X (axis 1), Y (2) or Z (3) row by the angle in degrees.
void macroFileRotateFrame(MacroFileFrame& frame, int axis, double degrees);

// The macro of the file (mode 1 start, 2 end; kind 100): point 0 = p1, one chain record per non-empty
// line. Null without a message when the frame cannot be built, memory for the record runs out or the
// file cannot be read; null after message 9999 at level 9 with the file name on a syntax error or
// when memory runs out while reading. An empty file gives the one-point macro p1.
MacroPath* macroFileRead(std::int32_t mode, const double* p1, const double* p2, const MacroSettings& settings,
                         const char* fileName);

}  // namespace kx
