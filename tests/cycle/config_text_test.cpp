/*
 * Tests the text helpers behind configuration values. parseNumberTriple splits runs of number
 * characters into up to three doubles. escapeText writes bytes outside a plain set as backslash
 * codes within a bounded buffer. The row-major 4x4 frame routines invert, transform points, take
 * cofactors and fill single columns from text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "cycle/config_text.h"
#include "cycle/frame_matrix.h"

namespace kx {
namespace {

// The outputs start at 9, so an expected 9 marks a value the parser left untouched.
struct TripleCase {
  const char* text;
  int count;
  double x, y, z;
};

TEST(ParseNumberTriple, SeparatorsAndCounts) {
  // Letters and semicolons separate numbers too, and a fourth number is ignored. The run "1-2"
  // reads as 1, so 3 and 4 fill y and z.
  const TripleCase cases[] = {
      {"1,2,3", 3, 1, 2, 3},    {" -1.5  2e1\t+.25", 3, -1.5, 20, 0.25},
      {"x1y0z-7", 3, 1, 0, -7}, {"1,2", 2, 1, 2, 9},
      {"", 0, 9, 9, 9},         {"abc", 0, 9, 9, 9},
      {"1,2,3,4", 3, 1, 2, 3},  {"1.5E-1;2;3", 3, 0.15, 2, 3},
      {"1-2,3,4", 3, 1, 3, 4},  // one run of number characters is one number
  };
  for (const TripleCase& c : cases) {
    double x = 9, y = 9, z = 9;
    EXPECT_EQ(parseNumberTriple(c.text, &x, &y, &z), c.count) << c.text;
    EXPECT_DOUBLE_EQ(x, c.x) << c.text;
    EXPECT_DOUBLE_EQ(y, c.y) << c.text;
    EXPECT_DOUBLE_EQ(z, c.z) << c.text;
  }
  double x = 9;
  EXPECT_EQ(parseNumberTriple(nullptr, &x, &x, &x), 0);
}

TEST(ParseNumberTriple, LongRunsAreCutAt63Characters) {
  // Only the first 63 characters, "1" and 62 zeros, form the first number, 1e62; the leftover "5"
  // starts the next run.
  std::string text = "1" + std::string(62, '0') + "5,7";  // 64 characters, then ",7"
  double x = 0, y = 0, z = 0;
  EXPECT_EQ(parseNumberTriple(text.c_str(), &x, &y, &z), 3);
  EXPECT_DOUBLE_EQ(x, 1e62);
  EXPECT_DOUBLE_EQ(y, 5);
  EXPECT_DOUBLE_EQ(z, 7);
}

TEST(EscapeText, PlainSetBackslashAndCodes) {
  char out[64];
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Az09 @$%&#~|-+*/=<>!?^,;.:_'\"{}", "Az09 @$%&#~|-+*/=<>!?^,;.:_'\"{}"},
      {"a\\b", "a\\\\b"},
      {"K\xe4se", "K\\228se"},
      {"\t\x01[", "\\009\\001\\091"},
      {"", ""},
  };
  // The result is the escaped length. A backslash doubles, and any byte outside the plain set,
  // such as tab, '[' or 0xe4, becomes a backslash and its three-digit decimal code.
  for (const Case& c : cases) {
    EXPECT_EQ(escapeText(out, sizeof out, c.in.c_str()), c.out.size());
    EXPECT_EQ(std::string(out), c.out);
  }
  EXPECT_EQ(escapeText(out, sizeof out, nullptr), 0u);
  EXPECT_STREQ(out, "");
}

TEST(EscapeText, AShortBufferNeverHoldsHalfAnEscape) {
  char out[6];
  EXPECT_EQ(escapeText(out, sizeof out, "ab\xe4\xe4"), 2u);  // "ab" + "\228" would need 7 bytes
  EXPECT_STREQ(out, "ab");
  // Six bytes hold five characters plus the terminator, so the doubled backslash just fits.
  EXPECT_EQ(escapeText(out, sizeof out, "abc\\"), 5u);
  EXPECT_STREQ(out, "abc\\\\");
  std::string worst(100, '\xff');
  char big[4 * 100 + 1];
  EXPECT_EQ(escapeText(big, sizeof big, worst.c_str()), 400u);
}

// A frame with rotated, non-orthogonal axes and an origin: its inverse must undo it.
TEST(FrameMatrix, InverseUndoesTheFrame) {
  const double m[16] = {0.6, -0.8, 0.1, 10, 0.8, 0.6, 0.2, -4, 0, 0, 1.5, 2.5, 0, 0, 0, 1};
  double inv[16];
  frameInvert(inv, m);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double s = 0;
      // In row-major storage, m[4*r+k] times inv[4*k+c] sums to entry (r, c) of m times inv, which
      // must be the identity.
      for (int k = 0; k < 4; ++k) s += m[4 * r + k] * inv[4 * k + c];
      EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-12) << r << "," << c;
    }
  double p[4], q[4], back[4];
  framePoint(p, 1, 2, 3);
  EXPECT_EQ(p[3], 1.0);
  frameTransformPoint(q, m, p);
  // Row 0 dotted with (1, 2, 3, 1): 0.6 - 1.6 + 0.3 + 10 = 9.3.
  EXPECT_DOUBLE_EQ(q[0], 0.6 * 1 - 0.8 * 2 + 0.1 * 3 + 10);
  EXPECT_DOUBLE_EQ(q[2], 1.5 * 3 + 2.5);
  EXPECT_EQ(q[3], 1.0);
  frameTransformPoint(back, inv, q);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], p[i], 1e-12);
  frameTransformPoint(q, m, q);  // in place
  EXPECT_EQ(q[3], 1.0);
}

TEST(FrameMatrix, CofactorSignAndSingularFrames) {
  double id[16];
  frameSetIdentity(id);
  EXPECT_EQ(frameCofactor(id, 0, 0), 1.0);
  EXPECT_EQ(frameCofactor(id, 0, 1), 0.0);
  const double m[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
  EXPECT_EQ(frameCofactor(m, 1, 1), 2.0 * 4.0);
  const double swap[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(frameCofactor(swap, 0, 1), -1.0);  // minor 1, odd position

  const double flat[16] = {1, 2, 0, 5, 2, 4, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};  // dependent axes
  double out[16];
  // The first two axis rows are proportional, so the inverse comes back as the identity.
  frameInvert(out, flat);
  EXPECT_EQ(std::memcmp(out, id, sizeof id), 0);
  double copy[16];
  frameCopy(copy, m);
  EXPECT_EQ(std::memcmp(copy, m, sizeof copy), 0);
}

struct ColumnCase {
  int column;
  const char* text;
  int set;
  double x, y, z;  // the column afterwards
};

TEST(FrameMatrix, ColumnsFromText) {
  // Columns 0 to 2 are scaled to unit length, so (3, 4, 0) becomes (0.6, 0.8, 0). Zero, tiny,
  // short, overflowing or null input leaves the column as identity. Column 3 is copied unscaled
  // and may be zero.
  const ColumnCase cases[] = {
      {2, "0,0,2", 1, 0, 0, 1}, {0, "3 4 0", 1, 0.6, 0.8, 0},
      {2, "0,0,0", 0, 0, 0, 1}, {2, "0,0,1e-9", 0, 0, 0, 1},
      {2, "1,2", 0, 0, 0, 1},   {2, "1e999,0,0", 0, 0, 0, 1},
      {1, nullptr, 0, 0, 1, 0}, {3, "10,-20,30.5", 1, 10, -20, 30.5},
      {3, "0,0,0", 1, 0, 0, 0},
  };
  for (const ColumnCase& c : cases) {
    double m[16];
    frameSetIdentity(m);
    EXPECT_EQ(frameColumnFromText(m, c.column, c.text), c.set) << (c.text ? c.text : "null");
    EXPECT_DOUBLE_EQ(m[c.column], c.x);
    EXPECT_DOUBLE_EQ(m[4 + c.column], c.y);
    EXPECT_DOUBLE_EQ(m[8 + c.column], c.z);
    EXPECT_EQ(m[15], 1.0);
  }
}

}  // namespace
}  // namespace kx
