/*
 * Tests reading helpers. Axis names are kept in ten slots: the object name, then x, y and z for
 * each of three groups. They are filled by an init call and from statement arguments. Face lists
 * grow their entries and points in blocks of 16. Radix decoding uses an alphabet and scale set by
 * separate calls and then read by every decode call.
 */
#include "model/tqd_reader_kits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kx {
namespace {

// ---- coordinate names ----

std::vector<std::string> allNames(const TqdAxisNames& n) {
  std::vector<std::string> out;
  for (const auto& name : n.names) out.emplace_back(name);
  return out;
}

using Names = std::vector<std::string>;

TEST(TqdAxisNames, InitFillsEveryGroup) {
  TqdAxisNames n;
  // Slot 0, the object name, stays empty; each group gets the three given names, and a null one
  // counts as empty.
  tqdAxisNamesInit(&n, "X", "", "Z");
  EXPECT_EQ(allNames(n), (Names{"", "X", "", "Z", "X", "", "Z", "X", "", "Z"}));
  const std::string longName(30, 'n');
  // A 30-character name is cut to 23 characters.
  tqdAxisNamesInit(&n, nullptr, longName.c_str(), nullptr);
  EXPECT_EQ(allNames(n),
            (Names{"", "", std::string(23, 'n'), "", "", std::string(23, 'n'), "", "", std::string(23, 'n'), ""}));
}

TqdStatement withArguments(std::vector<TqdArg> args) {
  TqdStatement s;
  s.kind = 'o';
  s.name = "Names";
  s.arguments = std::move(args);
  return s;
}

TEST(TqdAxisNames, ArgumentsSetObjectAndGroups) {
  TqdAxisNames n;
  tqdAxisNamesInit(&n, "x", "y", "z");
  // Parts of a value split at '/' go to that axis in the first, second and third group in turn,
  // and o sets the object name.
  TqdStatement s = withArguments({{"x", "a/b/c"}, {"o", "P"}});
  EXPECT_EQ(tqdAxisNamesFromArgs(&n, &s), 1);
  EXPECT_EQ(allNames(n), (Names{"P", "a", "y", "z", "b", "y", "z", "c", "y", "z"}));

  // An empty part leaves its group's name as it was, and groups past the last part keep theirs, so
  // only the second group's x, slot 4, becomes q.
  s = withArguments({{"x", "/q"}});
  EXPECT_EQ(tqdAxisNamesFromArgs(&n, &s), 1);
  EXPECT_EQ(allNames(n), (Names{"P", "a", "y", "z", "q", "y", "z", "c", "y", "z"})) << "only group 1 changes";

  // 'u//w/extra' sets the first group's z to u, keeps the second, sets the third to w and drops
  // the fourth part. The long y is cut to 23 characters, the empty x changes nothing, and xx and w
  // are not axis names.
  s = withArguments({{"z", "u//w/extra"}, {"y", std::string(30, 'v')}, {"x", ""}, {"xx", "skip"}, {"w", "skip"}});
  EXPECT_EQ(tqdAxisNamesFromArgs(&n, &s), 6);
  EXPECT_EQ(allNames(n), (Names{"P", "a", std::string(23, 'v'), "u", "q", "y", "z", "c", "y", "w"}));

  s = withArguments({{"o", std::string(30, 'O')}});
  // o alone gives 0, though the cut name is still stored.
  EXPECT_EQ(tqdAxisNamesFromArgs(&n, &s), 0);
  EXPECT_EQ(allNames(n)[0], std::string(23, 'O'));
  EXPECT_EQ(tqdAxisNamesFromArgs(nullptr, &s), 0);
  EXPECT_EQ(tqdAxisNamesFromArgs(&n, nullptr), 0);
}

// ---- face lists ----

struct FaceListDeleter {
  void operator()(TqdFaceList* l) const { tqdFaceListFree(l); }
};
using FaceListPtr = std::unique_ptr<TqdFaceList, FaceListDeleter>;

TEST(TqdFaceList, CapacityGrowsInBlocksOf16) {
  struct Case {
    int n;
    std::size_t capacity;
  };
  // Capacity is n rounded up to a multiple of 16; zero or a negative n still gives a list, with no
  // entries.
  for (Case c : {Case{-3, 0}, Case{0, 0}, Case{1, 16}, Case{16, 16}, Case{17, 32}}) {
    FaceListPtr list(tqdFaceListReserve(nullptr, c.n));
    ASSERT_TRUE(list) << c.n;
    EXPECT_EQ(list->entries.size(), c.capacity) << c.n;
  }
  FaceListPtr list(tqdFaceListReserve(nullptr, 1));
  // Reserving on an existing list returns the same pointer.
  EXPECT_EQ(tqdFaceListReserve(list.get(), 33), list.get());
  EXPECT_EQ(list->entries.size(), 48u);
  tqdFaceListReserve(list.get(), 10);
  EXPECT_EQ(list->entries.size(), 48u) << "never shrinks";
  // Setting a point grows the entries to cover index 50, giving 64, and that entry's points to 16;
  // point 16 then needs 32.
  ASSERT_EQ(tqdFaceListSetPoint(list.get(), 50, 0, 1, 2, 3), 1);
  EXPECT_EQ(list->entries.size(), 64u);
  EXPECT_EQ(list->entries[50].points.size(), 16u);
  ASSERT_EQ(tqdFaceListSetPoint(list.get(), 50, 16, 1, 2, 3), 1);
  EXPECT_EQ(list->entries[50].points.size(), 32u);
}

TEST(TqdFaceList, PointsAreKeptPerEntry) {
  FaceListPtr list(tqdFaceListReserve(nullptr, 0));
  double x = -1, y = -1, z = -1;
  EXPECT_EQ(tqdFaceListGetPoint(list.get(), 0, 0, &x, &y, &z), 0) << "a new list has no points";
  ASSERT_EQ(tqdFaceListSetPoint(list.get(), 5, 3, 1.5, -2.5, 3.25), 1);
  // highestEntry and highestPoint keep the largest indices set so far. Entries below them that
  // were never set, indices past them, negative indices and a null list all read as 0.
  EXPECT_EQ(list->highestEntry, 5);
  EXPECT_EQ(list->entries[5].highestPoint, 3);
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(tqdFaceListGetPoint(list.get(), i, 0, &x, &y, &z), 0) << "entry " << i;
  ASSERT_EQ(tqdFaceListGetPoint(list.get(), 5, 3, &x, &y, &z), 1);
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(y, -2.5);
  EXPECT_EQ(z, 3.25);
  EXPECT_EQ(tqdFaceListGetPoint(list.get(), 5, 4, &x, &y, &z), 0);
  EXPECT_EQ(tqdFaceListGetPoint(list.get(), 6, 0, &x, &y, &z), 0);

  ASSERT_EQ(tqdFaceListSetPoint(list.get(), 2, 0, 7, 8, 9), 1);
  EXPECT_EQ(list->highestEntry, 5) << "a lower entry leaves the highest one";
  ASSERT_EQ(tqdFaceListGetPoint(list.get(), 2, 0, &x, &y, &z), 1);
  EXPECT_EQ(x, 7);
  ASSERT_EQ(tqdFaceListSetPoint(list.get(), 5, 1, 4, 4, 4), 1);
  EXPECT_EQ(list->entries[5].highestPoint, 3);
  ASSERT_EQ(tqdFaceListGetPoint(list.get(), 5, 3, &x, &y, &z), 1);
  EXPECT_EQ(x, 1.5) << "other points unchanged";

  EXPECT_EQ(tqdFaceListSetPoint(list.get(), -1, 0, 0, 0, 0), 0);
  EXPECT_EQ(tqdFaceListSetPoint(list.get(), 0, -1, 0, 0, 0), 0);
  EXPECT_EQ(tqdFaceListGetPoint(list.get(), -1, 0, &x, &y, &z), 0);
  EXPECT_EQ(tqdFaceListGetPoint(list.get(), 5, -1, &x, &y, &z), 0);
  EXPECT_EQ(tqdFaceListSetPoint(nullptr, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(tqdFaceListGetPoint(nullptr, 0, 0, &x, &y, &z), 0);
  tqdFaceListFree(nullptr);
}

// ---- radix code ----

TEST(TqdRadix, DecodesSignedScaledNumbers) {
  tqdRadixSetAlphabet("0123456789");
  tqdRadixSetScale(100.0, 10);
  // The first byte is the sign and the rest are digits by alphabet position in the base; the sum
  // is divided by the scale, so 1234 / 100 = 12.34.
  EXPECT_DOUBLE_EQ(tqdRadixDecodeReal("-1234"), -12.34);
  EXPECT_DOUBLE_EQ(tqdRadixDecodeReal("+1234"), 12.34);
  EXPECT_DOUBLE_EQ(tqdRadixDecodeReal("x1234"), 12.34) << "any sign but '-' is positive";
  // '*' as the sign gives 0 whatever follows.
  EXPECT_EQ(tqdRadixDecodeReal("*"), 0.0);
  EXPECT_EQ(tqdRadixDecodeReal("*99"), 0.0);
  EXPECT_EQ(tqdRadixDecodeReal("-"), 0.0);
  EXPECT_EQ(tqdRadixDecodeReal(""), 0.0);
  EXPECT_EQ(tqdRadixDecodeReal(nullptr), 0.0);
  EXPECT_DOUBLE_EQ(tqdRadixDecodeReal("+1\xC0"
                                      "5"),
                   1.05)
      << "a byte above 127 is digit 0";
  EXPECT_DOUBLE_EQ(tqdRadixDecodeReal("+1a5"), 1.05) << "a character outside the alphabet is digit 0";

  tqdRadixSetScale(100.0, 2);
  // In base 2, "101" is 5, and 5 / 100 = 0.05.
  EXPECT_DOUBLE_EQ(tqdRadixDecodeReal("+101"), 0.05);
  tqdRadixSetScale(0.0, 11);  // neither is taken
  EXPECT_DOUBLE_EQ(tqdRadixDecodeReal("+101"), 0.05);
  tqdRadixSetScale(std::numeric_limits<double>::quiet_NaN(), 10);
  // A NaN scale is not taken but base 10 is, so 101 / 100 gives 1.01.
  EXPECT_DOUBLE_EQ(tqdRadixDecodeReal("+101"), 1.01);

  tqdRadixSetAlphabet("abca");  // 'a' takes its later place
  tqdRadixSetScale(1.0, 4);
  // With 'a' at position 3 and 'b' at 1, "ab" in base 4 is 3 * 4 + 1 = 13; integers have no sign
  // byte and no scale.
  EXPECT_EQ(tqdRadixDecodeInt("ab"), 3u * 4 + 1);
  EXPECT_EQ(tqdRadixDecodeInt(""), 0u);
  EXPECT_EQ(tqdRadixDecodeInt(nullptr), 0u);
}

TEST(TqdRadix, IntegersWrapIn32Bits) {
  const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz#$";
  tqdRadixSetAlphabet(alphabet.c_str());
  tqdRadixSetScale(1.0, 64);
  const unsigned seed = 4242;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> digit(0, alphabet.size() - 1);
  // Up to 12 base-64 digits make 72 bits, well past 32, so the wrap is exercised; the expected
  // value is kept reduced modulo 2^32 in 64 bits.
  std::uniform_int_distribution<int> length(1, 12);
  for (int round = 0; round < 500; ++round) {
    std::string code;
    std::uint64_t expected = 0;
    for (int k = length(rng); k > 0; --k) {
      std::size_t d = digit(rng);
      code.push_back(alphabet[d]);
      expected = (expected * 64 + d) % (std::uint64_t{1} << 32);
    }
    EXPECT_EQ(tqdRadixDecodeInt(code.c_str()), expected) << "seed " << seed << " code " << code;
  }
}

}  // namespace
}  // namespace kx
