// The profile (guide-curve) file reader: lines of X, Y and Z values, "*" comments and "**END"
// separators, one or several profiles per file. Points are mapped into the calculation frame
// (mirror transform when it applies to profiles, then the work frame and scale).
#pragma once

#include <cstddef>
#include <string>

#include "geom/profile.h"

namespace kx {

// Longest piece of a line the reader takes at once; the rest of the line is a line of its own.
inline constexpr int kProfilePieceChars = 128;
// File name of the profiles taken from a file that holds several.
inline constexpr const char* kProfileSplitFileName = "tmp.prf";

// Largest distance of a point from the origin, in every coordinate, after the mapping into the
// calculation frame. No part reaches it in any unit a job uses; below it the squares of coordinate
// differences and the sum of any number of chords stay far from the largest double.
inline constexpr double kProfileCoordinateLimit = 1e12;

// Results of profileReadFile.
enum ProfileReadStatus : int {
  kProfileReadOk = 1,
  kProfileReadNothing = 0,  // no file, an unreadable file or a profile without point lines
  // A coordinate refused, or a file of several profiles that failed part way: nothing is returned
  // and message 333 names the file.
  kProfileReadFailed = -1,
};

// Results of the readers below: a count where stated.
inline constexpr int kProfileFileUnreadable = -1;  // no name, an unreadable file
// A value not finite, or a point past kProfileCoordinateLimit after the mapping.
inline constexpr int kProfileCoordinateRefused = -2;
inline constexpr int kProfileTextExtracted = 1;
inline constexpr int kProfileTextNone = -1;  // no line from *pos on begins with "*"
inline constexpr int kAxisValueSet = 1;
inline constexpr int kAxisValueAbsent = 0;
inline constexpr int kAxisValueNotFinite = -1;

// The profiles of the file in file order, or null. *status (may be null) tells an empty or
// unreadable file from one with a refused coordinate or that failed part way; the latter two also send
// message 333.
Profile* profileReadFile(const char* path, int* status = nullptr);
// One profile from the start of the file into points (and z when given); at most max points.
// The number stored, kProfileFileUnreadable when the file cannot be read, or kProfileCoordinateRefused.
int profileReadPoints(Point2* points, double* z, const char* path, int max);
// As profileReadPoints, from text already read.
int profileReadPointsFromText(Point2* points, double* z, const std::string& text, int max);
// Lines whose first word is "**END"; kProfileFileUnreadable for an empty name or an unreadable file.
int profileFileCount(const char* path);
// From *pos on: the lines from the first one that begins with "*" up to and including the next
// "**END" line, blank lines left out, into *out; *pos moves past them. kProfileTextExtracted, or
// kProfileTextNone.
int profileTextExtractNext(const std::string& text, std::size_t* pos, std::string* out);
// Pieces of at most 128 characters the file reads as; kProfileFileUnreadable for an empty
// name, a name that begins with a blank or an unreadable file.
int countFileLines(const char* path);
// The value after the first occurrence of the letter when a digit, "-" or a blank follows it:
// kAxisValueSet and *out set; kAxisValueAbsent (out unchanged) otherwise; kAxisValueNotFinite (out
// unchanged).
int parseAxisValue(char letter, const char* line, double* out);

}  // namespace kx
