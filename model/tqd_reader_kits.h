// Small toolkits the exchange-format statement readers share: coordinate names, face lists and the
// radix number code of compact polyhedron files.
#pragma once

#include <cstdint>
#include <vector>

#include "model/tqd_tokenizer.h"

namespace kx {

// Longest object or coordinate name kept; longer names are cut.
inline constexpr int kTqdAxisNameLength = 23;

// names[0] is an object name; names 1 to 9 are three groups of coordinate names, group g (0 to 2)
// holding its x name at 1 + 3g, its y name at 2 + 3g and its z name at 3 + 3g.
struct TqdAxisNames {
  char names[10][kTqdAxisNameLength + 1];
};

// Clears all ten names, then puts a non-empty x name in the x place of all three groups, likewise y and z.
void tqdAxisNamesInit(TqdAxisNames* names, const char* x, const char* y, const char* z);
// Takes the one-letter arguments of a statement: "o" sets the object name; "x", "y" and "z" set that axis'
// names of groups 0, 1 and 2 from a value "a/b/c" (an empty part keeps that group's name; parts after the
// third are ignored). Arguments without a value are skipped. Returns the mask of the axes given: 1 x, 2 y, 4 z.
int tqdAxisNamesFromArgs(TqdAxisNames* names, const TqdStatement* statement);

struct TqdFacePoint {
  double x = 0.0, y = 0.0, z = 0.0;
};

struct TqdFaceEntry {
  std::int32_t highestPoint = 0;     // highest point index set; 0 also when empty
  std::vector<TqdFacePoint> points;  // size is the point capacity (a multiple of 16); empty: no points
};

struct TqdFaceList {
  std::int32_t highestEntry = 0;      // highest entry index used; entry 0 always counts as used
  std::vector<TqdFaceEntry> entries;  // size is the capacity, a multiple of 16
};

// With a null list: a new one with room for n entries (rounded up to a multiple of 16; none for n below 1),
// null when memory runs out. With a list: grows it in steps of 16 until n entries fit and returns it
// (unchanged when memory runs out).
TqdFaceList* tqdFaceListReserve(TqdFaceList* list, int n);
// Stores point j of entry i, growing the list and the entry as needed, and raises the highest entry and
// point indices. 1, or 0 for a null list, a negative index or lack of memory (the list is then unchanged).
int tqdFaceListSetPoint(TqdFaceList* list, int i, int j, double x, double y, double z);
// 1 and the point; 0 when the list is null, i is negative or above the highest entry, the entry has no
// points or j is negative or above its highest point index.
int tqdFaceListGetPoint(const TqdFaceList* list, int i, int j, double* x, double* y, double* z);
// Null is accepted.
void tqdFaceListFree(TqdFaceList* list);

// Radix number code. Process-wide: set by the polyhedron readers before they decode, on one thread.
// The digit value of each 7-bit character is its (last) position in the alphabet; the base becomes its length.
void tqdRadixSetAlphabet(const char* alphabet);
// Takes a finite scale above 1e-10 in magnitude and a base from 1 to the alphabet's length; a value
// outside that keeps the old one.
void tqdRadixSetScale(double scale, int base);
// '*' is 0.0; else the first character is the sign ('-' negative) and the rest the digits, most
// significant first, divided by the scale. A code of one character is 0.0. Characters outside the
// alphabet count as digit 0.
double tqdRadixDecodeReal(const char* code);
// All characters are digits; the value wraps in 32 bits.
std::uint32_t tqdRadixDecodeInt(const char* code);

}  // namespace kx
