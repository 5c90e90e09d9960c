/*
 * Drives each record emitter against a capture cycle and checks the records it sends, either byte
 * for byte against hand-built buffers or through the record's accessors. `CaptureCycle` supplies
 * the cycle to pass in and logs every captured record with its event id, in order of sending. Move
 * emitters take the last x, y, z, i, j, k by reference: they send a twin pair (event 31, then 32)
 * only when a value's printed text changes, and they update only the changed values. Precision is
 * global state, so the fixture resets it around every test.
 */
#include "output/emitters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "output/number_format.h"
#include "tests/output/record_capture.h"

namespace kx {
namespace {

using test::CaptureCycle;
using R = OutputRecord;
using Bytes = std::vector<unsigned char>;

// Expected records are built byte by byte, independent of the record's accessors.
struct Golden {
  // Starts all zero, so any field a layout leaves unset must also be zero in the record. The
  // comparison below only passes if `R::kSize` is also 784.
  Bytes b = Bytes(784, 0);
  Golden& u32(std::size_t off, std::uint32_t v) {
    // Writes little-endian, lowest byte first. For example, 301 is 0x12D and becomes the bytes
    // 0x2D, 0x01, 0, 0 at off..off+3.
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<unsigned char>(v >> (8 * i));
    return *this;
  }
  // IEEE-754 binary64 patterns of the few values used, little-endian.
  Golden& f64(std::size_t off, double v) {
    // Any value not listed leaves the eight bytes at zero, so callers must pass only these values.
    std::uint64_t bits = v == 1.0    ? 0x3FF0000000000000ull
                         : v == 2.0  ? 0x4000000000000000ull
                         : v == 3.0  ? 0x4008000000000000ull
                         : v == 2.5  ? 0x4004000000000000ull
                         : v == -0.5 ? 0xBFE0000000000000ull
                                     : 0;
    for (int i = 0; i < 8; ++i) b[off + i] = static_cast<unsigned char>(bits >> (8 * i));
    return *this;
  }
  Golden& text(std::size_t off, const std::string& s) {
    // No terminator is copied; the zeroed buffer already ends the string, provided off + size
    // stays within 784.
    std::memcpy(b.data() + off, s.data(), s.size());
    return *this;
  }
};

// Copies exactly `kSize` raw bytes, so every padding and unused byte takes part in the comparison.
Bytes bytesOf(const R& r) { return Bytes(r.bytes, r.bytes + R::kSize); }

class Emitters : public ::testing::Test {
 protected:
  void SetUp() override {
    // Precision is reset to 6 because change detection and number text depend on it and other
    // tests set it.
    setOutputDecimals(6);
    // Registers the capture for the event ids these tests read back; each logged entry keeps its
    // `eventId` next to the record.
    c.listen({0, 1, 2, 10, 11, 12, 31, 32, 41});
  }
  // Restores the default even after a failed assertion, so a changed precision does not leak into
  // later tests in the process.
  void TearDown() override { setOutputDecimals(6); }
  CaptureCycle c;
};

TEST_F(Emitters, GoldenBytesOfEachLayout) {
  sendParameterRecord(&c.cycle, "ab", "xyz");
  sendCommentRecord(&c.cycle, "hi");
  sendLayerBegin(&c.cycle, "L", "lab", "poly");
  // The last values are passed by reference; each move call overwrites the ones it found changed.
  double lx = 0, ly = 0, lz = 0, li = 0, lj = 0, lk = 1;
  // Only x differs (0 to 1), giving the position layout: x's set flag at 8 and x at 24.
  sendMoveRecords(&c.cycle, lx, ly, lz, 1.0, 0, 0, li, lj, lk, 0, 0, 1);
  // lx is already 1 from the previous call, so only the axis differs. j goes 0 to 1 and k goes 1
  // to 0, which gives the axis layout with two set flags and j's value 1.0.
  sendMoveRecords(&c.cycle, lx, ly, lz, 1.0, 0, 0, li, lj, lk, 0, 1, 0);
  sendFeedRecord(&c.cycle, 2.5);
  sendAuxContourPoint(&c.cycle, 1.0, 2.0, 3.0);
  sendJobEndRecord(&c.cycle);

  // Pairs of event id and expected bytes, in sending order; each move call yields one entry on 31
  // and one on 32.
  const std::vector<std::pair<unsigned, Golden>> expected = {
      {10, Golden().u32(0, 301).text(8, "ab").text(264, "xyz")},
      {2, Golden().u32(0, 1001).text(8, "hi")},
      {12, Golden().u32(0, 5001).u32(8, 0).u32(12, 4).text(16, "L").text(272, "lab").text(528, "poly")},
      {31, Golden().u32(0, 3107).u32(8, 1).f64(24, 1.0)},
      {32, Golden().u32(0, 4016).u32(8, 1).f64(24, 1.0)},
      {31, Golden().u32(0, 3109).f64(24, 1.0).u32(52, 1).u32(56, 1).f64(72, 1.0)},
      {32, Golden().u32(0, 4019).f64(24, 1.0).u32(52, 1).u32(56, 1).f64(72, 1.0)},
      {31, Golden().u32(0, 3102).f64(56, 2.5)},
      {32, Golden().u32(0, 4002).f64(24, 2.5).f64(56, 2.5)},
      {41, Golden().u32(0, 3113).f64(40, 1.0).f64(48, 2.0).f64(56, 3.0)},
      {12, Golden().u32(0, 5004)},
  };
  // Asserted first so the indexing below stays in range.
  ASSERT_EQ(c.log.records.size(), expected.size());
  for (std::size_t n = 0; n < expected.size(); ++n) {
    EXPECT_EQ(c.log.records[n].eventId, expected[n].first) << "record " << n;
    EXPECT_EQ(bytesOf(c.log.records[n].record), expected[n].second.b) << "record " << n;
  }
}

TEST_F(Emitters, LongTextsAreCutToFieldLengthMinusOne) {
  // 2000 characters overflow every text field.
  const std::string longText(2000, 'q');
  sendParameterRecord(&c.cycle, longText.c_str(), longText.c_str());
  sendCommentRecord(&c.cycle, longText.c_str());
  sendLayerBegin(&c.cycle, longText.c_str(), longText.c_str(), longText.c_str());
  ASSERT_EQ(c.log.records.size(), 3u);
  const R& nv = c.log.records[0].record;
  // The name field spans bytes 8 to 263 and keeps 255 characters plus a terminator.
  EXPECT_EQ(std::string(nv.name()), std::string(255, 'q'));
  EXPECT_EQ(nv.bytes[8 + 255], 0);
  // The value runs from 264 to the record's last byte, 783: 520 bytes, so 519 characters, ending
  // in a zero at 783.
  EXPECT_EQ(std::string(nv.value()), std::string(519, 'q'));
  EXPECT_EQ(nv.bytes[783], 0);
  const R& t = c.log.records[1].record;
  // The comment text starts at 8 and fills the rest of the record: 776 bytes, 775 characters.
  EXPECT_EQ(std::string(t.text(R::kText)), std::string(775, 'q'));
  const R& l = c.log.records[2].record;
  for (std::size_t off : {R::kLayerName, R::kLayerLabel, R::kLayerType}) {
    // Layer texts keep only 254 characters, leaving both final bytes of each 256-byte field zero.
    EXPECT_EQ(std::string(l.text(off)), std::string(254, 'q')) << off;
    EXPECT_EQ(l.bytes[off + 254], 0);
    EXPECT_EQ(l.bytes[off + 255], 0);
  }
}

// `to` holds x, y, z, i, j, k; `flags` marks which of the six count as changed and so are expected
// as set flags and as new last values.
struct MoveCase {
  const char* what;
  double to[6];
  std::vector<std::uint32_t> codes;  // on 31 then 32; empty: nothing sent
  std::uint32_t flags[6];
};

TEST_F(Emitters, MoveChangeDetection) {
  const double from[6] = {1, 2, 3, 0, 0, 1};
  // "below precision" moves positions by 4e-7, which 6 decimals do not show, and the axis by a few
  // 1e-9, which 8 decimals do not show. "all" changes x, y, z, i and k but not j (0 to 0).
  const MoveCase cases[] = {
      {"below precision", {1 + 4e-7, 2 - 4e-7, 3, 4e-9, 3e-9, 1 + 4e-9}, {}, {0, 0, 0, 0, 0, 0}},
      {"z alone", {1, 2, 3.5, 0, 0, 1}, {3107, 4016}, {0, 0, 1, 0, 0, 0}},
      {"axis alone", {1, 2, 3, 0.6, 0, 0.8}, {3109, 4019}, {0, 0, 0, 1, 0, 1}},
      {"all", {0, 0, 0, 1, 0, 0}, {3109, 4019}, {1, 1, 1, 1, 0, 1}},
  };
  for (const MoveCase& m : cases) {
    for (bool feed : {false, true}) {
      c.log.records.clear();
      // A fresh copy per run, because the previous run overwrote the changed entries.
      double l[6] = {from[0], from[1], from[2], from[3], from[4], from[5]};
      const double* t = m.to;
      if (feed)
        sendMoveRecordsAlt(&c.cycle, l[0], l[1], l[2], t[0], t[1], t[2], l[3], l[4], l[5], t[3], t[4], t[5]);
      else
        sendMoveRecords(&c.cycle, l[0], l[1], l[2], t[0], t[1], t[2], l[3], l[4], l[5], t[3], t[4], t[5]);
      SCOPED_TRACE(std::string(m.what) + (feed ? " feed" : " rapid"));
      // Changed entries take the raw target value and unchanged ones keep the old value.
      for (int k = 0; k < 6; ++k) EXPECT_EQ(l[k], m.flags[k] ? t[k] : from[k]) << "last value " << k;
      if (m.codes.empty()) {
        EXPECT_TRUE(c.log.records.empty());
        continue;
      }
      ASSERT_EQ(c.log.records.size(), 2u);
      std::uint32_t code31 = m.codes[0], code32 = m.codes[1];
      if (feed) {
        // The feed emitter uses other codes for the same two layouts: 3107 becomes 3114, 3109
        // becomes 3118, 4016 becomes 4007 and 4019 becomes 4020.
        code31 = code31 == 3107 ? 3114 : 3118;
        code32 = code32 == 4016 ? 4007 : 4020;
      }
      const R& a = c.log.records[0].record;
      const R& b = c.log.records[1].record;
      EXPECT_EQ(c.log.records[0].eventId, 31u);
      EXPECT_EQ(c.log.records[1].eventId, 32u);
      EXPECT_EQ(a.code(), code31);
      EXPECT_EQ(b.code(), code32);
      // The twin differs only in its code.
      EXPECT_EQ(std::memcmp(a.bytes + 4, b.bytes + 4, R::kSize - 4), 0);
      const std::size_t setOff[6] = {R::kXSet, R::kYSet, R::kZSet, R::kISet, R::kJSet, R::kKSet};
      bool axis = code31 == 3109 || code31 == 3118;
      for (int k = 0; k < 6; ++k)
        if (k < 3 || axis) {
          EXPECT_EQ(a.u32(setOff[k]), m.flags[k]) << k;
        }
      // All three positions are written whether or not they changed; in "z alone", x and y still
      // carry 1 and 2.
      EXPECT_EQ(a.f64(R::kX), t[0]);
      EXPECT_EQ(a.f64(R::kY), t[1]);
      EXPECT_EQ(a.f64(R::kZ), t[2]);
      if (axis) {
        EXPECT_EQ(a.f64(R::kI), t[3]);
        EXPECT_EQ(a.f64(R::kK), t[5]);
      } else {
        // Without an axis change, bytes 48 to 87 hold no axis data.
        for (std::size_t off = 48; off < 88; ++off) EXPECT_EQ(a.bytes[off], 0) << off;
      }
    }
  }
}

TEST_F(Emitters, ChangeDetectionFollowsOutputPrecision) {
  setOutputDecimals(2);
  double l[6] = {1, 1, 1, 0, 0, 1};
  // At 2 decimals, 1.004 prints as 1.00, the same text as 1, so nothing is sent.
  sendMoveRecords(&c.cycle, l[0], l[1], l[2], 1.004, 1, 1, l[3], l[4], l[5], 0, 0, 1);
  EXPECT_TRUE(c.log.records.empty());
  // 1.006 prints as 1.01, so the pair is sent.
  sendMoveRecords(&c.cycle, l[0], l[1], l[2], 1.006, 1, 1, l[3], l[4], l[5], 0, 0, 1);
  EXPECT_EQ(c.codes(), (std::vector<std::uint32_t>{3107, 4016}));
  // The stored last value is the raw 1.006, not its rounded text.
  EXPECT_EQ(l[0], 1.006);
}

// Axis components count as changed exactly when "%.8lf" prints them differently: pairs at every
// distance around the eighth decimal, signed zeros among them.
TEST_F(Emitters, AxisChangeFollowsItsEightDecimalText) {
  // Fixed so failures can be reproduced; the seed is printed with each failed pair.
  const unsigned seed = 20240613;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> base(-1.0, 1.0), gap(-12.0, -5.0);
  std::uniform_int_distribution<int> sign(0, 1);
  // Hand-picked edges: 0.0 and -0.0 print with different signs, and so do -1e-10 and 1e-10. 0.5
  // and 0.5 + 1e-9 print alike.
  std::vector<std::pair<double, double>> pairs = {{0.0, -0.0}, {-0.0, 0.0}, {-1e-10, 1e-10}, {0.5, 0.5 + 1e-9}};
  for (int n = 0; n < 3000; ++n) {
    double a = base(gen);
    // Offsets from 1e-12 to 1e-5, of either sign, straddle the eighth decimal.
    pairs.emplace_back(a, a + std::pow(10.0, gap(gen)) * (sign(gen) ? -1 : 1));
  }
  int changed = 0;
  for (const auto& [from, to] : pairs) {
    char ta[64], tb[64];
    std::snprintf(ta, sizeof ta, "%.8f", from);
    std::snprintf(tb, sizeof tb, "%.8f", to);
    const bool differs = std::strcmp(ta, tb) != 0;
    changed += differs;
    c.log.records.clear();
    // Positions equal their targets and only k moves, so any record comes from the axis
    // comparison.
    double l[6] = {1, 2, 3, 0, 0, from};
    sendMoveRecords(&c.cycle, l[0], l[1], l[2], 1, 2, 3, l[3], l[4], l[5], 0, 0, to);
    // Either the twin pair or nothing.
    ASSERT_EQ(c.log.records.size(), differs ? 2u : 0u) << "seed " << seed << " " << ta << " to " << tb;
    EXPECT_EQ(l[5], differs ? to : from);
  }
  // Both outcomes occur often enough to matter.
  EXPECT_GT(changed, 300);
  // Requires at least 300 of each outcome among the 3004 pairs, so neither branch goes untested.
  EXPECT_LT(changed, static_cast<int>(pairs.size()) - 300);
}

// Positions count as changed exactly when their texts at the output precision differ: seeded pairs a few
// units of the last decimal apart at every precision, from tiny to huge magnitudes.
TEST_F(Emitters, PositionChangeFollowsItsText) {
  const unsigned seed = 20261216;
  std::mt19937 gen(seed);
  // The magnitudes span 1e-3 to 1e9.
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0), exponent(-3.0, 9.0), cube(0.0, 2.0);
  std::uniform_int_distribution<int> decimals(1, 8);
  int changed = 0, total = 0;
  for (int n = 0; n < 6000; ++n) {
    const int d = decimals(gen);
    setOutputDecimals(static_cast<std::uint16_t>(d));
    const double from = mantissa(gen) * std::pow(10.0, exponent(gen));
    // Up to 8 units apart, half of the pairs within one.
    const double units = std::pow(cube(gen), 3.0);
    // Scaling by 10^-d measures the gap in units of the last printed decimal.
    const double to = from + units * (mantissa(gen) < 0.0 ? -1.0 : 1.0) * std::pow(10.0, -d);
    char ta[kOutputNumberSize], tb[kOutputNumberSize];
    // The expected outcome uses the same formatter the output uses, at the precision just set.
    formatOutputNumber(ta, from);
    formatOutputNumber(tb, to);
    const bool differs = std::strcmp(ta, tb) != 0;
    changed += differs;
    ++total;
    c.log.records.clear();
    // Only y varies; x, z and the axis equal their targets.
    double l[6] = {1, from, 3, 0, 0, 1};
    sendMoveRecords(&c.cycle, l[0], l[1], l[2], 1, to, 3, l[3], l[4], l[5], 0, 0, 1);
    ASSERT_EQ(c.log.records.size(), differs ? 2u : 0u) << "seed " << seed << " " << ta << " to " << tb;
    EXPECT_EQ(l[1], differs ? to : from);
  }
  // Both outcomes occur often enough to matter.
  EXPECT_GT(changed, total / 10);
  // Each outcome must make up at least a tenth of the pairs.
  EXPECT_LT(changed, total - total / 10);
}

TEST_F(Emitters, ToolAxisRecord) {
  // A zero vector, a tiny one and one containing NaN return 0 and send nothing.
  EXPECT_EQ(sendToolAxisRecord(&c.cycle, 0, 0, 0), 0);
  EXPECT_EQ(sendToolAxisRecord(&c.cycle, 1e-9, 0, 0), 0);
  EXPECT_EQ(sendToolAxisRecord(&c.cycle, std::numeric_limits<double>::quiet_NaN(), 0, 1), 0);
  EXPECT_TRUE(c.log.records.empty());
  // Vectors are normalised before printing: (0,0,2) becomes 0,0,1, and (3,-4,0), of length 5,
  // becomes 0.6,-0.8,0.
  sendToolAxisRecord(&c.cycle, 0, 0, 2);
  sendToolAxisRecord(&c.cycle, 3, -4, 0);
  ASSERT_EQ(c.log.records.size(), 2u);
  EXPECT_EQ(c.log.records[0].eventId, 11u);
  EXPECT_EQ(c.log.records[0].record.code(), 3131u);
  EXPECT_STREQ(c.log.records[0].record.name(), "toolAxis");
  EXPECT_STREQ(c.log.records[0].record.value(), "0,0,1");
  EXPECT_STREQ(c.log.records[1].record.value(), "0.6,-0.8,0");
}

// Frames are row-major, axes in the columns: a rotation of 90 degrees about z.
void setRotZ90(double* m) {
  // Column 0 is (0,1,0), the image of x. The last column, 5, 6, 7, is a translation that
  // directions do not use.
  const double r[16] = {0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
  std::memcpy(m, r, sizeof r);
}

TEST_F(Emitters, InitialToolAxisRotatesIntoTheNcFrame) {
  // Tool frame turned, NC frame identity: x of the tool is y of the NC frame (origin ignored).
  setRotZ90(c.cycle.toolFrame);
  sendInitialToolAxis(&c.cycle, 1, 0, 0);
  // NC frame turned the same way: the direction is back on x.
  setRotZ90(c.cycle.ncFrame);
  // Tool x goes to (0,1,0) in the shared frame, and the NC frame's inverse turn brings it back to
  // (1,0,0).
  sendInitialToolAxis(&c.cycle, 1, 0, 0);
  // Tool frame identity, NC frame turned: the inverse turn.
  const double id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(c.cycle.toolFrame, id, sizeof id);
  // Now (1,0,0) passes unchanged through the tool frame, and the inverse of the 90-degree turn
  // sends it to (0,-1,0).
  sendInitialToolAxis(&c.cycle, 1, 0, 0);
  // A singular NC frame counts as the identity.
  const double flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  std::memcpy(c.cycle.ncFrame, flat, sizeof flat);
  sendInitialToolAxis(&c.cycle, 0, 0, 1);
  ASSERT_EQ(c.log.records.size(), 4u);
  EXPECT_STREQ(c.log.records[0].record.value(), "0,1,0");
  EXPECT_STREQ(c.log.records[1].record.value(), "1,0,0");
  EXPECT_STREQ(c.log.records[2].record.value(), "0,-1,0");
  EXPECT_STREQ(c.log.records[3].record.value(), "0,0,1");
}

TEST_F(Emitters, ParameterFamily) {
  // A null or empty last argument becomes "1", and a null second argument leaves an empty field
  // between the commas.
  sendAliasDef(&c.cycle, "F1", "F", "100", nullptr);
  sendAliasDef(&c.cycle, "F2", "F", "200", "");
  sendAliasDef(&c.cycle, "F3", nullptr, "300", "0.5");
  sendFiveAxisOn(&c.cycle);
  sendFiveAxisOff(&c.cycle);
  sendErrorRecord(&c.cycle, "7,x");
  ASSERT_EQ(c.log.records.size(), 6u);
  const char* expected[][2] = {{"aliasDef", "F1,F,100,1"},
                               {"aliasDef", "F2,F,200,1"},
                               {"aliasDef", "F3,,300,0.5"},
                               {"tr", "5X"},
                               {"tr", "5X0"},
                               {"error", "7,x"}};
  for (std::size_t n = 0; n < 6; ++n) {
    EXPECT_STREQ(c.log.records[n].record.name(), expected[n][0]);
    EXPECT_STREQ(c.log.records[n].record.value(), expected[n][1]);
    // The first five records share code 301 on event 10; the error record has code 101 on event 0.
    EXPECT_EQ(c.log.records[n].record.code(), n < 5 ? 301u : 101u);
    EXPECT_EQ(c.log.records[n].eventId, n < 5 ? 10u : 0u);
  }
}

TEST_F(Emitters, CommentsInNumberOrderWithGapsSkipped) {
  c.setVar("comment_3", "third");
  c.setVar("comment_1", "first");
  c.setVar("comment_4", "beyond the last");
  c.setVar("comment_01", "not a number as printed");
  c.setVar("lastComment", "3");
  // comment_2 is missing and comment_4 lies past lastComment 3, so only 1 and 3 are sent, in
  // number order even though they were set in reverse. comment_01 is not the name printed for 1.
  sendComments(&c.cycle);
  ASSERT_EQ(c.log.records.size(), 2u);
  EXPECT_EQ(c.log.records[0].eventId, 2u);
  EXPECT_EQ(c.log.records[0].record.code(), 1001u);
  EXPECT_STREQ(c.log.records[0].record.text(R::kText), "first");
  EXPECT_STREQ(c.log.records[1].record.text(R::kText), "third");
}

TEST_F(Emitters, CommentsWithoutOrBelowOneSendNothing) {
  c.setVar("comment_1", "x");
  // No lastComment at all, then "0", then "-5": all three calls send nothing.
  sendComments(&c.cycle);
  c.setVar("lastComment", "0");
  sendComments(&c.cycle);
  c.setVar("lastComment", "-5");
  sendComments(&c.cycle);
  EXPECT_TRUE(c.log.records.empty());
  // A huge count costs one pass over the list, not one lookup per number.
  c.setVar("lastComment", "2000000000");
  sendComments(&c.cycle);
  // Only comment_1 exists, so exactly one record results.
  EXPECT_EQ(c.log.records.size(), 1u);
}

TEST_F(Emitters, AuxiliaryContour) {
  const struct {
    const char* name;
    const char* comment;
    const char* text;
    const char* value;
  } cases[] = {{"c1", "note", "u1", "cmnt[note] u[u1]"},
               {"c2", "", "u1", "u[u1]"},
               {"c3", nullptr, nullptr, ""},
               {nullptr, "note", "", "cmnt[note]"}};
  for (const auto& k : cases) sendAuxContourBegin(&c.cycle, k.name, k.comment, k.text);
  sendAuxContourFirstPoint(&c.cycle, 1, 2, 3);
  sendAuxContourEnd(&c.cycle);
  ASSERT_EQ(c.log.records.size(), 6u);
  for (std::size_t n = 0; n < 4; ++n) {
    EXPECT_EQ(c.log.records[n].record.code(), 3001u);
    EXPECT_STREQ(c.log.records[n].record.name(), cases[n].name ? cases[n].name : "");
    EXPECT_STREQ(c.log.records[n].record.value(), cases[n].value);
  }
  // The first point uses code 3103 and carries z at kPointZ; the end record uses 3002.
  EXPECT_EQ(c.log.records[4].record.code(), 3103u);
  EXPECT_EQ(c.log.records[4].record.f64(R::kPointZ), 3.0);
  EXPECT_EQ(c.log.records[5].record.code(), 3002u);
  for (const auto& r : c.log.records) EXPECT_EQ(r.eventId, 41u);
}

TEST_F(Emitters, LayerRecords) {
  // Null texts are stored as empty strings; the number-based begin sets kind 1.
  sendLayerNumberBegin(&c.cycle, 42, nullptr, nullptr);
  sendLayerNumberEnd(&c.cycle, 42, "lab", "path");
  // A null or empty name sends nothing and returns 0, which is why the code list has six entries.
  EXPECT_EQ(sendLayerBegin(&c.cycle, nullptr, "x", "y"), 0);
  EXPECT_EQ(sendLayerEnd(&c.cycle, "", "x", "y"), 0);
  // The name-based end leaves the layer number at 0 and sets kind 4.
  sendLayerEnd(&c.cycle, "link", nullptr, nullptr);
  sendLayerMark113(&c.cycle);
  sendLayerMark114(&c.cycle);
  sendLayerMark115(&c.cycle);
  EXPECT_EQ(c.codes(), (std::vector<std::uint32_t>{5001, 5002, 5002, 5005, 5005, 5005}));
  const auto& r = c.log.records;
  EXPECT_EQ(r[0].record.u32(R::kLayerNumber), 42u);
  EXPECT_EQ(r[0].record.u32(R::kLayerKind), 1u);
  EXPECT_STREQ(r[0].record.text(R::kLayerName), "");
  EXPECT_STREQ(r[1].record.text(R::kLayerLabel), "lab");
  EXPECT_STREQ(r[1].record.text(R::kLayerType), "path");
  EXPECT_EQ(r[2].record.u32(R::kLayerNumber), 0u);
  EXPECT_EQ(r[2].record.u32(R::kLayerKind), 4u);
  EXPECT_STREQ(r[2].record.text(R::kLayerName), "link");
  for (int k = 0; k < 3; ++k) {
    const R& m = r[3 + k].record;
    EXPECT_EQ(m.u32(R::kLayerKind), 113u + k);
    // Marks set only the code and the kind at offset 12 (113, 114 and 115); every other byte stays
    // zero.
    Bytes expect = Golden().u32(0, 5005).u32(12, 113u + k).b;
    EXPECT_EQ(bytesOf(m), expect);
  }
  for (const auto& x : r) EXPECT_EQ(x.eventId, 12u);
}

}  // namespace
}  // namespace kx
