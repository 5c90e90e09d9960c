/*
 * Tests the numeric helpers: cubic, monic cubic and quadratic root solvers, a range-checked
 * division and a pointer quicksort driven by a qsort-style comparator. Root results come back as
 * parallel real and imaginary arrays plus a flag that is 2 when a conjugate pair is present; the
 * tests verify each entry by evaluating the polynomial at the complex value, not only by comparing
 * numbers. The sort tests check ordering, that every pointer survives exactly once, stability for
 * up to seven items, and staying in range under contradictory comparators.
 */
#include "geom/roots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kx {
namespace {

// result is the expected return count and flag the expected flag (2 for a complex pair, else 0);
// re lists the expected real parts in order.
struct CubicCase {
  const char* what;
  double a, b, c, d;
  int result, flag;
  double re[3];
  double im1;  // imaginary part of entry 1 (pair entries 1 and 2 for the cubic)
};

// Lets gtest print the case name and coefficients when a parameterized case fails.
void PrintTo(const CubicCase& c, std::ostream* os) {
  *os << c.what << " (" << c.a << ", " << c.b << ", " << c.c << ", " << c.d << ")";
}

class SolveCubicTable : public ::testing::TestWithParam<CubicCase> {};

TEST_P(SolveCubicTable, RootsAndResiduals) {
  const CubicCase& c = GetParam();
  // Entries the solver leaves untouched keep the value 9.
  double re[3] = {9, 9, 9}, im[3] = {9, 9, 9};
  int flag = -1;
  ASSERT_EQ(solveCubic(c.a, c.b, c.c, c.d, re, im, &flag), c.result);
  EXPECT_EQ(flag, c.flag);
  // With a = 0 the problem is a quadratic and only two entries are filled.
  const int filled = c.a == 0.0 ? 2 : 3;
  for (int i = 0; i < filled; ++i) {
    EXPECT_NEAR(re[i], c.re[i], 1e-6) << i;
    // Every entry, real or complex, is a root of the polynomial itself.
    const std::complex<double> x(re[i], im[i]);
    // Horner evaluation over complex numbers, so the pair members are checked as roots too.
    const std::complex<double> r = ((c.a * x + c.b) * x + c.c) * x + c.d;
    EXPECT_LT(std::abs(r), 1e-6) << i;
  }
  // The pair sits in entries 1 and 2 of a cubic but in entries 0 and 1 of a quadratic, and its
  // second member has the negated imaginary part.
  if (c.flag == 2) {
    const int k = c.a == 0.0 ? 0 : 1;
    EXPECT_NEAR(im[k], c.im1, 1e-9);
    EXPECT_EQ(im[k + 1], -im[k]);
  }
}

// The return count differs from the number of entries written: the triple root returns 1 and the
// simple-plus-double root returns 2, yet all three entries hold the repeated values. Case names
// are built from the index, since the descriptions contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Roots, SolveCubicTable,
    ::testing::Values(CubicCase{"three real roots in trigonometric order", 1, -6, 11, -6, 3, 0, {3, 1, 2}, 0},
                      CubicCase{
                          "one real root and a complex pair", 1, 0, 0, -1, 3, 2, {1, -0.5, -0.5}, 0.8660254037844386},
                      CubicCase{"triple root", 1, -3, 3, -1, 1, 0, {1, 1, 1}, 0},
                      CubicCase{"simple and double root", 1, 0, -3, 2, 2, 0, {-2, 1, 1}, 0},
                      CubicCase{"leading coefficient divided out", 2, -12, 22, -12, 3, 0, {3, 1, 2}, 0},
                      CubicCase{"a = 0: two real roots of the quadratic", 0, 1, 0, -4, 2, 0, {2, -2, 0}, 0},
                      CubicCase{"a = 0: complex pair of the quadratic", 0, 1, 2, 5, 2, 2, {-1, -1, 0}, 2}),
    [](const ::testing::TestParamInfo<CubicCase>& param) { return "Case" + std::to_string(param.index); });

// One real root and a pair with a tiny linear term: s and q nearly cancel in one of the
// two cube-root arguments. Residuals are measured relative to the size of the terms.
TEST(CubicSolveMonic, SmallLinearTermKeepsResiduals) {
  // The polynomial is x^3 + b x + c with b > 0, which always has one real root and a complex pair,
  // so the result is 3 with flag 2. b runs over 1e-8, 1e-7, ..., 1e-2; the bound 1.01e-2 keeps the
  // last value despite rounding in the repeated products.
  for (double c : {100.0, -100.0, 1.0, -1e-3}) {
    for (double b = 1e-8; b <= 1.01e-2; b *= 10.0) {
      double re[3], im[3];
      int flag = -1;
      ASSERT_EQ(cubicSolveMonic(0.0, b, c, re, im, &flag), 3) << "b=" << b << " c=" << c;
      ASSERT_EQ(flag, 2);
      for (int i = 0; i < 3; ++i) {
        const std::complex<double> x(re[i], im[i]);
        const std::complex<double> r = (x * x + b) * x + c;
        // The sum of the magnitudes of the three terms, so the 1e-13 bound is relative to their
        // size.
        const double scale = std::abs(x) * std::abs(x) * std::abs(x) + b * std::abs(x) + std::fabs(c);
        EXPECT_LT(std::abs(r) / scale, 1e-13) << "root " << i << " b=" << b << " c=" << c;
      }
      // The pair member stored in entry 1 carries the positive imaginary part.
      EXPECT_GT(im[1], 0.0);
    }
  }
}

TEST(QuadraticSolve, Cases) {
  double re[3], im[3];
  int flag = 7;
  // A constant, nonzero polynomial has no root; the flag is still reset from 7 to 0.
  EXPECT_EQ(quadraticSolve(0, 0, 5, re, im, &flag), 0);
  EXPECT_EQ(flag, 0);

  EXPECT_EQ(quadraticSolve(0, 2, -1, re, im, &flag), 1);
  EXPECT_EQ(re[0], 0.5);

  // 3x^2 has a double root at 0 and reports it once, as does (x-1)^2 below.
  EXPECT_EQ(quadraticSolve(3, 0, 0, re, im, &flag), 1);
  EXPECT_EQ(re[0], 0.0);

  EXPECT_EQ(quadraticSolve(1, 0, 4, re, im, &flag), 2);
  EXPECT_EQ(flag, 2);
  EXPECT_EQ(im[0], 2.0);

  // 2x^2 - 6x = 2x(x - 3): roots come back ascending, 0 then 3.
  EXPECT_EQ(quadraticSolve(2, -6, 0, re, im, &flag), 2);
  EXPECT_EQ(re[0], 0.0);
  EXPECT_EQ(re[1], 3.0);

  EXPECT_EQ(quadraticSolve(1, -2, 1, re, im, &flag), 1);
  EXPECT_EQ(re[0], 1.0);

  // The stable form keeps the small root accurate beside a large one.
  ASSERT_EQ(quadraticSolve(1, 1e8, 1, re, im, &flag), 2);
  EXPECT_EQ(flag, 0);
  const double small = std::fabs(re[0]) < std::fabs(re[1]) ? re[0] : re[1];
  EXPECT_NEAR(small, -1e-8, 1e-20);
}

TEST(SolveCubic, RandomRealRootsHaveSmallResidual) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-5, 5);
  for (int i = 0; i < 200; ++i) {
    const double r0 = u(rng), r1 = u(rng), r2 = u(rng);
    // (x - r0)(x - r1)(x - r2)
    const double b = -(r0 + r1 + r2), c = r0 * r1 + r0 * r2 + r1 * r2, d = -r0 * r1 * r2;
    double re[3], im[3];
    int flag;
    const int k = solveCubic(1, b, c, d, re, im, &flag);
    ASSERT_GE(k, 1);
    for (int j = 0; j < 3; ++j) {
      const std::complex<double> x(re[j], im[j]);
      EXPECT_LT(std::abs(((x + b) * x + c) * x + d), 1e-6) << "seed 5 case " << i;
    }
  }
}

// Success returns the address of out and writes the quotient; failure returns null, and out is not
// checked then. 1e-150 / 1e160 = 1e-310 is accepted and gives exactly 0.
TEST(SafeDivide, Table) {
  struct Case {
    double num, den;
    bool ok;
    double out;
  };
  const Case cases[] = {
      {1, 1e-305, false, 0},      // would overflow
      {1e-305, 1, true, 1e-305},  // denominator 1 passes through
      {1e-150, 1e160, true, 0},   // would underflow
      {0, 0, false, 0},
      {0, 5, true, 0},
      {6, -3, true, -2},
      {1e301, 2, false, 0},  // operand out of range
      {3, 1e301, false, 0},
      {std::nan(""), 2, false, 0},
      {2, std::nan(""), false, 0},
  };
  for (const Case& c : cases) {
    double out = 123;
    double* r = safeDivide(c.num, c.den, &out);
    if (c.ok) {
      ASSERT_EQ(r, &out) << c.num << " / " << c.den;
      EXPECT_EQ(out, c.out);
    } else {
      EXPECT_EQ(r, nullptr) << c.num << " / " << c.den;
    }
  }
}

// order records the original position so that stability can be checked.
struct Item {
  int key;
  int order;
};

// The sorted array holds void* pointers to Items, so the comparator receives the address of an
// element and must dereference twice. (x > y) - (x < y) yields -1, 0 or 1 without the overflow a
// subtraction of keys could give.
int compareItems(const void* a, const void* b) {
  const Item* x = *static_cast<Item* const*>(a);
  const Item* y = *static_cast<Item* const*>(b);
  return (x->key > y->key) - (x->key < y->key);
}

// Sorts the pointers, compares their key sequence with std::sort of the keys, then checks that no
// pointer appears twice.
void sortAndCheck(std::vector<Item>& items, const char* what) {
  std::vector<void*> ptrs;
  for (Item& it : items) ptrs.push_back(&it);
  quickSortPtrs(ptrs.data(), static_cast<int>(ptrs.size()), compareItems);
  std::vector<int> keys, sorted;
  for (Item& it : items) sorted.push_back(it.key);
  std::sort(sorted.begin(), sorted.end());
  for (void* p : ptrs) keys.push_back(static_cast<Item*>(p)->key);
  EXPECT_EQ(keys, sorted) << what << " n=" << items.size();
  // Every item still present exactly once.
  std::vector<void*> seen(ptrs);
  std::sort(seen.begin(), seen.end());
  EXPECT_TRUE(std::adjacent_find(seen.begin(), seen.end()) == seen.end());
}

TEST(QuickSortPtrs, RandomEqualSortedReversed) {
  std::mt19937 rng(9);
  // Sizes 0 to 100 cover the empty array, the insertion-only sizes and small partitions; then
  // 100000 items, random and all equal.
  for (int n = 0; n <= 100; ++n) {
    std::vector<Item> random(n), equal(n), asc(n), desc(n);
    for (int i = 0; i < n; ++i) {
      random[i] = {static_cast<int>(rng() % 50), i};
      equal[i] = {4, i};
      asc[i] = {i, i};
      desc[i] = {n - i, i};
    }
    sortAndCheck(random, "random (seed 9)");
    sortAndCheck(equal, "equal");
    sortAndCheck(asc, "ascending");
    sortAndCheck(desc, "descending");
  }
  for (int kind = 0; kind < 2; ++kind) {
    std::vector<Item> big(100000);
    for (int i = 0; i < 100000; ++i) big[i] = {kind == 0 ? static_cast<int>(rng() % 1000) : 1, i};
    sortAndCheck(big, kind == 0 ? "big random (seed 9)" : "big equal");
  }
}

TEST(QuickSortPtrs, UpToSevenItemsKeepEqualOrder) {
  // Seven items are sorted by insertion only, which is stable.
  std::vector<Item> items = {{2, 0}, {1, 1}, {2, 2}, {1, 3}, {0, 4}, {2, 5}, {1, 6}};
  std::vector<void*> ptrs;
  for (Item& it : items) ptrs.push_back(&it);
  quickSortPtrs(ptrs.data(), 7, compareItems);
  const int expected[7] = {4, 1, 3, 6, 0, 2, 5};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(static_cast<Item*>(ptrs[i])->order, expected[i]);
}

// Comparators that contradict themselves must not lead the partition scans past the range:
// the array is allocated to exactly n pointers, so ASan reports any read outside it.
int alwaysLess(const void* a, const void* b) {
  const Item* x = *static_cast<Item* const*>(a);
  const Item* y = *static_cast<Item* const*>(b);
  // Always returns -1, so every item, even compared with itself, claims to be smaller than the
  // other.
  return (x->key | y->key) < 0 ? 1 : -1;  // keys are never negative
}

int neverEqual(const void* a, const void* b) {
  const Item* x = *static_cast<Item* const*>(a);
  const Item* y = *static_cast<Item* const*>(b);
  // Equal keys return 1 in both directions, so a < b and b < a never hold while both a > b and b >
  // a do.
  return x->key < y->key ? -1 : 1;
}

TEST(QuickSortPtrs, InconsistentComparatorStaysInRangeAndPermutes) {
  const PtrCompare comparators[2] = {alwaysLess, neverEqual};
  const char* names[2] = {"always less", "never equal"};
  std::mt19937 rng(17);
  for (int c = 0; c < 2; ++c) {
    // Sizes from just above seven up to 1000, and only five distinct keys, so equal keys are
    // frequent in every partition.
    for (int n : {8, 9, 16, 33, 64, 200, 1000}) {
      std::vector<Item> items(n);
      for (int i = 0; i < n; ++i) items[i] = {static_cast<int>(rng() % 5), i};  // many repeated keys
      // Allocated with new to exactly n entries, with no spare room after the end.
      std::unique_ptr<void*[]> ptrs(new void*[n]);
      for (int i = 0; i < n; ++i) ptrs[i] = &items[i];
      quickSortPtrs(ptrs.get(), n, comparators[c]);
      std::vector<void*> seen(ptrs.get(), ptrs.get() + n);
      std::sort(seen.begin(), seen.end());
      std::vector<void*> all;
      for (Item& it : items) all.push_back(&it);
      std::sort(all.begin(), all.end());
      EXPECT_EQ(seen, all) << names[c] << " n=" << n << " (seed 17)";
    }
  }
}

}  // namespace
}  // namespace kx
