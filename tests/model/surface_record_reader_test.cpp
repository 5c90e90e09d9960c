/*
 * Checks the two readers of surface records. The list reader scans a whole file past its header
 * and collects one SurfaceRecord per object. The plain reader reads one object from a stream that
 * is already past the object's first line. Objects are built as text in the writer's layout by
 * object(), knots() and contour(), written to a scratch file and read through readList, readOne or
 * readBoth, where readBoth also checks that both readers agree. Key and trim tables, damaged and
 * many-block files, mirroring, a comma locale and the trim-region test cover the rest.
 */
#include "model/surface_record_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cycle/message_cycle.h"
#include "geom/messages.h"
#include "geom/mirror_transform.h"
#include "tests/cycle/scratch_files.h"
#include "tests/output/record_capture.h"
#include "tests/platform/comma_locale.h"

namespace kx {
namespace {

// ---- building objects in the writer's layout ----

struct Net {
  // The defaults give a bilinear 2 x 2 net.
  int orderU = 2, orderV = 2, countU = 2, countV = 2;
  // A rational net writes h = 1 + i + j for each point.
  bool rational = false;
  std::string keys;                                // extra key lines
  int uHeaderCount = -1;                           // what the u knot header claims (-1: the true count)
  int declaredCountU = -1;                         // the object's nco (-1: countU); rows written: countU
  std::function<std::string(int, int)> pointLine;  // null: the plane (i, j, 0)
};

// Writes n knots 0, 1, ..., n-1, each with multiplicity 1, under a header whose count may differ
// from n.
std::string knots(char dir, int n, int headerCount) {
  std::ostringstream o;
  o << "  oKnots[" << dir << "]( nco[" << headerCount << "] )\n  {\n    vmultiplicity(1)\n";
  for (int k = 0; k < n; ++k) o << "    vknot(" << k << ".000000)\n";
  o << "  }\n";
  return o.str();
}

// The extra keys follow offset[0], so a key there can repeat an earlier one. Trim text goes just
// before the object's closing brace. head lets a test name the object differently.
std::string object(const Net& n, const std::string& trim = "", const char* head = "oBsplSrf") {
  std::ostringstream o;
  o << head << "\n(\n  type[with knots]\n  order[" << n.orderU << "/" << n.orderV << "]\n  rational["
    << (n.rational ? "true" : "false") << "]\n  trimmed[" << (trim.empty() ? "false" : "true") << "]\n  offset[0]\n"
    << n.keys << "  nco[" << (n.declaredCountU < 0 ? n.countU : n.declaredCountU) << "]\n)\n{\n";
  // Each direction gets count + order knots; for example 10 points of order 2 give 12.
  const int ku = n.countU + n.orderU, kv = n.countV + n.orderV;
  o << knots('U', ku, n.uHeaderCount < 0 ? ku : n.uHeaderCount) << knots('V', kv, kv);
  for (int i = 0; i < n.countU; ++i) {
    o << "  oPset[" << i << "]( nco[" << n.countV << "] )\n  {\n";
    for (int j = 0; j < n.countV; ++j) {
      if (n.pointLine) {
        o << n.pointLine(i, j) << "\n";
        continue;
      }
      // With no pointLine, each point lies on the plane z = 0 at x = i, y = j.
      o << "    oP( x[" << i << ".00000000] y[" << j << ".00000000] z[0.00000000]";
      if (n.rational) o << " h[" << (1 + i + j) << ".00000000]";
      o << " )\n";
    }
    o << "  }\n";
  }
  o << trim << "}\n";
  return o.str();
}

using Points = std::vector<std::pair<double, double>>;

// A closed square: five points, the last repeating the first.
Points square(double a, double b) { return {{a, a}, {b, a}, {b, b}, {a, b}, {a, a}}; }

// A contour; the writer counts its segments in nco, the readers' own form its points.
std::string contour(const Points& p, bool writerForm, int index = 0) {
  std::ostringstream o;
  // For square(), which has five points, the writer form writes nco[4] and the readers' form
  // writes nco[5].
  o << "    oContour[" << index << "]( nco[" << (writerForm ? p.size() - 1 : p.size()) << "] )\n    {\n";
  // Each oL line spans two consecutive points as x[from/to] y[from/to].
  for (std::size_t k = 0; k + 1 < p.size(); ++k)
    o << "      oL( x[" << p[k].first << "/" << p[k + 1].first << "] y[" << p[k].second << "/" << p[k + 1].second
      << "] )\n";
  o << "    }\n";
  return o.str();
}

std::string trimObject(const std::string& header, const std::string& curves) {
  return header + "  {\n" + curves + "  }\n";
}
// Label, opening parenthesis, type and nco, each on its own line.
std::string fourLineHeader(int loops, const char* type = "surface") {
  return "  oTrim[0]\n  (\n    type[" + std::string(type) + "]\n    nco[" + std::to_string(loops) + "]\n  )\n";
}

// The file header the list reader expects before the first object.
const std::string kHeader = "Karvelo Data Exchange File\ntQD-Version: 1.0\nGeometry\nTQD Writing Library\n\n\n";

// ---- running both readers ----

struct ReadResult {
  int result = 0;
  std::vector<SurfaceRecord> records;
};

// In these tests the list reader returns 1 when every object is read and -1 when one fails.
ReadResult readList(const std::string& bytes) {
  testing::ScratchDir dir;
  std::string path = dir.write("s.tqd", bytes);
  SurfaceRecordList* list = surfaceRecordListCreate(10);
  ReadResult r;
  r.result = surfaceRecordListReadFile(path.c_str(), list);
  // The records are moved out before the list is freed, so that they outlive it.
  r.records = std::move(list->records);
  surfaceRecordListFree(list);
  return r;
}

// The plain reader on one object: the stream stands behind its first line.
ReadResult readOne(const std::string& objectText) {
  testing::ScratchDir dir;
  std::string path = dir.write("s.tqd", objectText);
  // fgets consumes the object's first line, its name, so that surfaceRecordRead starts at the key
  // block.
  std::FILE* f = std::fopen(path.c_str(), "r");
  char first[1100];
  ReadResult r;
  if (!std::fgets(first, sizeof first, f)) ADD_FAILURE();
  r.records.emplace_back();
  r.result = surfaceRecordRead(f, &r.records.back());
  std::fclose(f);
  return r;
}

// Both readers on one object: the same outcome, the record of the list reader.
ReadResult readBoth(const std::string& objectText) {
  ReadResult list = readList(kHeader + objectText);
  ReadResult one = readOne(objectText);
  // The list reader's 1 matches the plain reader's 0, and -1 matches -1.
  EXPECT_EQ(one.result, list.result < 0 ? -1 : 0);
  if (list.result == 1) {
    EXPECT_EQ(list.records.size(), 1u);
    EXPECT_EQ(one.records[0].loops.size(), list.records[0].loops.size());
    EXPECT_EQ(one.records[0].net.points, list.records[0].net.points);
  } else {
    EXPECT_EQ(one.records[0].net.countU, 0) << "a failed read leaves the record empty";
  }
  return list;
}

Points loopPoints(const TrimLoop& loop) {
  Points p;
  // Loop points are stored flat as u, v pairs.
  for (int k = 0; k < loop.pointCount(); ++k) p.emplace_back(loop.points[2 * k], loop.points[2 * k + 1]);
  return p;
}

// ---- the sample surface ----

TEST(SurfaceRecordReader, ReadsAPlaneTrimmedToARingWithBothReaders) {
  Net n;
  n.countU = n.countV = 10;
  n.pointLine = [](int i, int j) {
    return "    oP( x[" + std::to_string(i / 9.0) + "] y[" + std::to_string(j / 9.0) + "] z[0] )";
  };
  // A ring in the readers' form: the outer loop from 0.1 to 0.9 and a hole from 0.4 to 0.6.
  const std::string text = object(
      n, trimObject(fourLineHeader(2), contour(square(0.1, 0.9), false, 0) + contour(square(0.4, 0.6), false, 1)));
  ReadResult r = readBoth(text);
  ASSERT_EQ(r.result, 1);
  const SurfaceRecord& s = r.records[0];
  EXPECT_EQ(s.net.orderU, 2);
  EXPECT_EQ(s.net.orderV, 2);
  EXPECT_EQ(s.net.countU, 10);
  EXPECT_EQ(s.net.countV, 10);
  EXPECT_EQ(s.net.rationalU, 0);
  EXPECT_EQ(s.net.knotsU.size(), 12u);
  EXPECT_EQ(s.net.knotsV.size(), 12u);
  // Knots are written as 0 to 11, so the last one is 11.
  EXPECT_EQ(s.net.knotsU[11], 11.0);
  EXPECT_TRUE(s.net.weights.empty());
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j) {
      EXPECT_NEAR(s.net.point(i, j)[0], i / 9.0, 1e-6) << i << "," << j;  // row i is u
      EXPECT_NEAR(s.net.point(i, j)[1], j / 9.0, 1e-6) << i << "," << j;
    }
  ASSERT_EQ(s.loops.size(), 2u);
  EXPECT_EQ(loopPoints(s.loops[0]), square(0.1, 0.9));
  EXPECT_EQ(loopPoints(s.loops[1]), square(0.4, 0.6));
  // trimBox holds the loop bounds as min u, min v, max u, max v, which are 0.1 and 0.9 here.
  EXPECT_EQ(s.trimBox[0], 0.1);
  EXPECT_EQ(s.trimBox[1], 0.1);
  EXPECT_EQ(s.trimBox[2], 0.9);
  EXPECT_EQ(s.trimBox[3], 0.9);
  EXPECT_EQ(s.hasOffset, 0);
  EXPECT_TRUE(pointInTrimRegion(s, 0.2, 0.5));
  EXPECT_FALSE(pointInTrimRegion(s, 0.5, 0.5)) << "in the hole";
  EXPECT_FALSE(pointInTrimRegion(s, 0.95, 0.5));
}

TEST(SurfaceRecordReader, ReadsRationalAndBicubicNets) {
  Net n;
  n.orderU = n.orderV = 4;
  n.countU = 4;
  n.countV = 5;
  n.rational = true;
  // A 4 x 5 rational bicubic net gives 4 + 4 = 8 u knots, 5 + 4 = 9 v knots and 20 weights.
  ReadResult r = readBoth(object(n));
  ASSERT_EQ(r.result, 1);
  const SurfaceRecordNet& net = r.records[0].net;
  EXPECT_EQ(net.rationalU, 1);
  EXPECT_EQ(net.rationalV, 1);
  EXPECT_EQ(net.knotsU.size(), 8u);
  EXPECT_EQ(net.knotsV.size(), 9u);
  ASSERT_EQ(net.weights.size(), 20u);
  // Point (3, 4) gets h = 1 + 3 + 4 = 8, and its x stays 3, as written, without division by the
  // weight.
  EXPECT_EQ(net.weight(3, 4), 8.0);
  EXPECT_EQ(net.point(3, 4)[0], 3.0);
  EXPECT_EQ(net.point(3, 4)[1], 4.0);
  EXPECT_TRUE(r.records[0].loops.empty());
}

// ---- keys and limits ----

struct KeyCase {
  const char* what;
  std::function<void(Net&)> change;
  int result;  // of the list reader
  // Runs only when the read succeeds.
  std::function<void(const SurfaceRecord&)> check = nullptr;
};

// Names the case in gtest output.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }

class SurfaceKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SurfaceKeys, ReadOrRefuse) {
  Net n;
  GetParam().change(n);
  ReadResult r = readBoth(object(n));
  ASSERT_EQ(r.result, GetParam().result) << object(n);
  if (GetParam().check && r.result == 1) GetParam().check(r.records[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SurfaceKeys,
    ::testing::Values(KeyCase{"rational_TRUE",
                              [](Net& n) {
                                // This repeats the rational key after rational[false] in upper
                                // case, and the record still ends up rational.
                                n.keys = "  rational[TRUE]\n";
                                n.pointLine = [](int, int) { return "    oP( x[1] y[2] z[3] h[0.5] )"; };
                              },
                              1, [](const SurfaceRecord& s) { EXPECT_EQ(s.net.rationalU, 1); }},
                      KeyCase{"rational_yes_is_false", [](Net& n) { n.keys = "  rational[yes]\n"; }, 1,
                              [](const SurfaceRecord& s) { EXPECT_EQ(s.net.rationalU, 0); }},
                      KeyCase{"periodic_and_blanks_in_keys",
                              [](Net& n) { n.keys = "  periodic u[ tr ue ]\n  periodicv[false]\n"; }, 1,
                              [](const SurfaceRecord& s) {
                                EXPECT_EQ(s.net.periodicU, 1);
                                EXPECT_EQ(s.net.periodicV, 0);
                              }},
                      KeyCase{"small_offset_is_none", [](Net& n) { n.keys = "  offset[0.00005]\n"; }, 1,
                              [](const SurfaceRecord& s) {
                                // An offset this small counts as no offset, and the value is
                                // zeroed.
                                EXPECT_EQ(s.hasOffset, 0);
                                EXPECT_EQ(s.offset, 0.0);
                              }},
                      KeyCase{"negative_offset", [](Net& n) { n.keys = "  offset[-2.5]\n"; }, 1,
                              [](const SurfaceRecord& s) {
                                EXPECT_EQ(s.hasOffset, 1);
                                EXPECT_EQ(s.offset, -2.5);
                              }},
                      KeyCase{"u_header_count_ignored",
                              [](Net& n) {
                                n.orderU = n.orderV = 4;
                                n.countU = 6;
                                n.countV = 4;
                                // The header claims 3, but 6 + 4 = 10 u knots are read.
                                n.uHeaderCount = 3;
                              },
                              1, [](const SurfaceRecord& s) { EXPECT_EQ(s.net.knotsU.size(), 10u); }},
                      KeyCase{"order_1_fails", [](Net& n) { n.orderV = 1; }, -1},
                      KeyCase{"one_row_fails", [](Net& n) { n.countU = 1; }, -1},
                      KeyCase{"too_many_points_fail",
                              [](Net& n) {
                                // 200 x 2001 = 400200 points are refused.
                                n.countU = 200;
                                n.countV = 2001;
                              },
                              -1},
                      // Refused in the key block: the object need not hold the rows it declares.
                      KeyCase{"too_many_u_knots_fail", [](Net& n) { n.declaredCountU = kSurfaceMaxCount - 1; }, -1}),
    [](const ::testing::TestParamInfo<KeyCase>& p) { return std::string(p.param.what); });

// The checked reader says why; the plain one stays silent.
TEST(SurfaceRecordReader, CheckedReaderReportsTheAbort) {
  // Captures the checked reader's messages so they can be compared as text.
  test::CaptureCycle capture;
  capture.listen(0);
  messageSetCycle(&capture.cycle);
  messageSetLevel(nullptr, 3);
  Net n;
  n.countU = 1;
  EXPECT_EQ(readList(kHeader + object(n)).result, -1);
  std::vector<std::string> texts;
  for (const auto& r : capture.log.records) texts.push_back(r.record.value());
  // One message that names the refused field with its value.
  EXPECT_EQ(texts, std::vector<std::string>{"9999,*** ABBRUCH :          1 : surf.u_num"});
  capture.log.records.clear();
  EXPECT_EQ(readOne(object(n)).result, -1);
  // The plain reader fails the same way and writes no message.
  EXPECT_TRUE(capture.log.records.empty());

  Net tooMany;
  tooMany.declaredCountU = kSurfaceMaxCount - 1;  // its knots pass the limit
  EXPECT_EQ(readList(kHeader + object(tooMany)).result, -1);
  texts.clear();
  for (const auto& r : capture.log.records) texts.push_back(r.record.value());
  EXPECT_EQ(texts, std::vector<std::string>{"9999,n_knot out of range"});
  // Detaches the capture, which goes out of scope at the end of this test.
  messageSetCycle(nullptr);
}

// ---- trim forms ----

struct TrimCase {
  const char* what;
  std::string trim;
  int result;
  std::vector<Points> loops;
};

void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.what; }

class SurfaceTrims : public ::testing::TestWithParam<TrimCase> {};

TEST_P(SurfaceTrims, GiveTheirLoops) {
  const TrimCase& c = GetParam();
  // The default 2 x 2 net carrying each case's trim text.
  ReadResult r = readBoth(object(Net{}, c.trim));
  ASSERT_EQ(r.result, c.result);
  if (r.result != 1) return;
  std::vector<Points> loops;
  for (const TrimLoop& l : r.records[0].loops) loops.push_back(loopPoints(l));
  EXPECT_EQ(loops, c.loops);
}

const Points kSquare = square(0.25, 0.75);
// Two open paths: B starts where A ends and ends where A starts.
const Points kTriangleA = {{0, 0}, {1, 0}, {1, 1}};
const Points kTriangleB = {{1, 1}, {0, 1}, {0, 0}};

std::string crvSet() {
  // A curve set of two contours, which the readers join into one loop.
  return "    oCrvSet( nco[2] )\n    {\n" + contour(kTriangleA, false) + contour(kTriangleB, false) + "    }\n";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SurfaceTrims,
    ::testing::Values(
        TrimCase{"four_line_header", trimObject(fourLineHeader(1), contour(kSquare, false)), 1, {kSquare}},
        TrimCase{"single_line_header",
                 trimObject("  oTrim( type[surface] nco[1] )\n", contour(kSquare, false)),
                 1,
                 {kSquare}},
        TrimCase{"labelled_single_line_header",
                 trimObject("  oTrim[0]( type[surface] nco[1] )\n", contour(kSquare, false)),
                 1,
                 {kSquare}},
        TrimCase{"surface3D_is_untrimmed",
                 trimObject("  oTrim( type[surface3D] nco[1] )\n", contour(kSquare, false)),
                 1,
                 {}},
        TrimCase{"no_trim_object", "  ; none\n", 1, {}},
        TrimCase{"writer_form_counts_segments", trimObject(fourLineHeader(1), contour(kSquare, true)), 1, {kSquare}},
        TrimCase{"unlabelled_contour_header",
                 trimObject(fourLineHeader(1),
                            "    oContour( nco[4] )\n    {\n      oL( start x[0/1] y[0/0] )\n"
                            "      oL( x[1/1] y[0/1] )\n      oL( x[1] y[2] )\n    }\n"),
                 1,
                 {{{0, 0}, {1, 0}, {1, 1}, {1, 2}}}},
        TrimCase{"one_more_line_than_nco_fails",
                 trimObject(fourLineHeader(1),
                            "    oContour( nco[3] )\n    {\n      oL( start x[0/1] y[0/0] )\n"
                            "      oL( x[1/1] y[0/1] )\n      oL( x[1] y[2] )\n      oL( x[1] y[3] )\n"
                            "    }\n"),
                 -1,
                 {}},
        TrimCase{"count_1_with_one_line",
                 trimObject(fourLineHeader(1), contour({{2, 3}, {4, 5}}, true)),
                 1,
                 {{{2, 3}, {4, 5}}}},
        TrimCase{"early_brace_keeps_the_points",
                 trimObject(fourLineHeader(1), "    oContour( nco[9] )\n    {\n      oL( x[0/1] y[0/0] )\n    }\n"),
                 1,
                 {{{0, 0}, {1, 0}}}},
        TrimCase{"first_line_must_be_a_segment",
                 trimObject(fourLineHeader(1), "    oContour( nco[3] )\n    {\n      oL( x[0] y[0] )\n    }\n"),
                 -1,
                 {}},
        TrimCase{"curve_set_makes_one_loop",
                 trimObject(fourLineHeader(1), crvSet()),
                 1,
                 {{{0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}}}},
        TrimCase{"negative_curve_count_fails", trimObject(fourLineHeader(-1), ""), -1, {}},
        TrimCase{"not_a_number_fails",
                 trimObject(fourLineHeader(1), "    oContour( nco[2] )\n    {\n      oL( x[0/nan] y[0/0] )\n    }\n"),
                 -1,
                 {}}),
    [](const ::testing::TestParamInfo<TrimCase>& p) { return std::string(p.param.what); });

// ---- two faces in the writer's layout ----

double shoelace(const TrimLoop& loop) {
  // The shoelace formula over consecutive points. The loops here are closed, so these pairs cover
  // every edge, and fabs makes the area the same in either direction.
  double a = 0;
  const Points p = loopPoints(loop);
  for (std::size_t k = 0; k + 1 < p.size(); ++k) a += p[k].first * p[k + 1].second - p[k + 1].first * p[k].second;
  return std::fabs(a) / 2;
}

TEST(SurfaceRecordReader, ReadsEveryFaceOfTheWritersLayout) {
  std::FILE* f = std::fopen(KX_TEST_DATA_DIR "/two_faces.tqd", "r");
  ASSERT_NE(f, nullptr);
  std::string bytes;
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<char>(c));
  std::fclose(f);
  // The plain reader needs text that starts at the object's first line.
  const std::size_t at = bytes.find("oBsplSrf");
  ReadResult list = readList(bytes);
  ReadResult one = readOne(bytes.substr(at));
  ASSERT_EQ(list.result, 1);
  // The plain reader reports success as 0.
  ASSERT_EQ(one.result, 0);
  for (const SurfaceRecord* s : {&list.records[0], &one.records[0]}) {
    ASSERT_EQ(s->loops.size(), 3u);
    EXPECT_EQ(s->loops[0].face, 0);
    EXPECT_EQ(s->loops[1].face, 0);
    EXPECT_EQ(s->loops[2].face, 1);
    EXPECT_EQ(s->trimBox[0], 1.0);
    EXPECT_EQ(s->trimBox[3], 9.0);
    // The first loop minus the second, 64 - 16, which fits an 8 x 8 outer loop with a 4 x 4 hole;
    // the third loop, which belongs to the second face, has area 4.
    EXPECT_DOUBLE_EQ(shoelace(s->loops[0]) - shoelace(s->loops[1]), 64.0 - 16.0);
    EXPECT_DOUBLE_EQ(shoelace(s->loops[2]), 4.0);
    struct Probe {
      double u, v;
      bool inside;
    };
    for (Probe p : {Probe{2, 5, true}, Probe{5, 5, true}, Probe{3.5, 5, false}, Probe{0.5, 5, false},
                    Probe{9.5, 9.5, false}, Probe{5, 2, true}}) {
      EXPECT_EQ(pointInTrimRegion(*s, p.u, p.v), p.inside) << p.u << "," << p.v;
    }
  }
}

// ---- failures ----

TEST(SurfaceRecordReader, BrokenObjectsFailAndKeepEarlierRecords) {
  Net good;
  Net comment;
  comment.pointLine = [](int i, int j) {
    // A comment line where point (1, 0) should be makes the object fail.
    return i == 1 && j == 0 ? std::string("    ; a comment") : "    oP( x[1] y[2] z[3] )";
  };
  const std::string nanKnot = [] {
    std::string t = object(Net{});
    // Replaces the 15 characters of "vknot(1.000000)" with a NaN knot.
    t.replace(t.find("vknot(1.000000)"), 15, "vknot(nan)");
    return t;
  }();
  const std::string longLine = [] {
    std::string t = object(Net{});
    // Adds a 2000-character key line.
    t.insert(t.find("  offset"), "  type[" + std::string(2000, 'x') + "]\n");
    return t;
  }();
  for (const std::string& broken :
       {object(comment), nanKnot, longLine, std::string("oBsplSrf\n(\n  order[2/2]\n  nco[2]\n)\n")}) {
    // Each broken object follows one good object in the same file.
    ReadResult r = readList(kHeader + object(good) + broken);
    EXPECT_EQ(r.result, -1) << broken.substr(0, 300);
    EXPECT_EQ(r.records.size(), 1u) << "the record before stays";
    EXPECT_EQ(readOne(broken).result, -1);
  }
}

// ---- finding objects ----

TEST(SurfaceRecordReader, FindsObjectsAtTheStartOfALine) {
  Net n;
  const std::string indented = "  " + object(n);
  // oPipeSrf is read like oBsplSrf, and two objects follow each other with nothing between them,
  // while the indented copy is not taken as an object.
  ReadResult r = readList(kHeader + object(n, "", "oPipeSrf") + indented + object(n) + object(n));
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.records.size(), 3u) << "oPipeSrf and two untrimmed objects back to back; the indented one skipped";

  std::string crlf;
  // Rewrites every line ending as CR LF.
  for (char c : kHeader + object(n, trimObject(fourLineHeader(1), contour(kSquare, false)))) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  r = readList(crlf);
  ASSERT_EQ(r.result, 1);
  ASSERT_EQ(r.records.size(), 1u);
  ASSERT_EQ(r.records[0].loops.size(), 1u);
  EXPECT_EQ(loopPoints(r.records[0].loops[0]), kSquare);
  // A file holding only the header still reads as a success.
  EXPECT_EQ(readList(kHeader).result, 1);
  SurfaceRecordList* list = surfaceRecordListCreate(0);
  // A file that cannot be opened gives -1, while a null path or a null list gives 0.
  EXPECT_EQ(surfaceRecordListReadFile("/nonexistent/s.tqd", list), -1);
  EXPECT_EQ(surfaceRecordListReadFile(nullptr, list), 0);
  EXPECT_EQ(surfaceRecordListReadFile("x", nullptr), 0);
  EXPECT_GE(list->records.capacity(), 3u);
  surfaceRecordListFree(list);
}

// A file of several read blocks: objects and lines that straddle a block's end read as any other, and a
// broken object at the very end still keeps every record before it.
TEST(SurfaceRecordReader, ListOfManyBlocksKeepsEveryPoint) {
  // At most 7 x 10 points per object, enough in all to fill several read blocks.
  constexpr int kObjects = 160;
  auto net = [](int k) {
    Net n;
    n.orderU = n.orderV = 4;
    n.countU = 5 + k % 3;
    n.countV = 6 + k % 5;
    n.pointLine = [k](int i, int j) {
      std::ostringstream o;
      // The coordinates encode k, i and j, so a point lost, doubled or shifted at a block edge
      // shows up as a mismatch.
      o << "    oP( x[" << k << ".50000000] y[" << i << ".25000000] z[" << j * 1000 + k << ".12500000] )";
      return o.str();
    };
    return n;
  };
  std::string text = kHeader;
  for (int k = 0; k < kObjects; ++k) text += object(net(k));
  // More than 3 x 65536 bytes.
  ASSERT_GT(text.size(), 3u * 65536u) << "the file must span several blocks";
  for (const bool brokenAtEnd : {false, true}) {
    SCOPED_TRACE(brokenAtEnd ? "a truncated object at the end" : "whole objects");
    // The first 200 characters cut the object off partway.
    const std::string broken = object(net(0)).substr(0, 200);
    ReadResult r = readList(brokenAtEnd ? text + broken : text);
    EXPECT_EQ(r.result, brokenAtEnd ? -1 : 1);
    // Every whole object is kept, even with the broken tail.
    ASSERT_EQ(r.records.size(), static_cast<std::size_t>(kObjects));
    for (int k = 0; k < kObjects; ++k) {
      const Net n = net(k);
      const SurfaceRecordNet& got = r.records[static_cast<std::size_t>(k)].net;
      ASSERT_EQ(got.countU, n.countU) << k;
      ASSERT_EQ(got.countV, n.countV) << k;
      for (int i = 0; i < n.countU; ++i)
        for (int j = 0; j < n.countV; ++j) {
          EXPECT_EQ(got.point(i, j)[0], k + 0.5) << k;
          EXPECT_EQ(got.point(i, j)[1], i + 0.25) << k;
          EXPECT_EQ(got.point(i, j)[2], j * 1000 + k + 0.125) << k;
        }
    }
  }
}

TEST(SurfaceRecordReader, MirrorFlag2MirrorsControlPointsOnly) {
  const double origin[3] = {0, 0, 0}, normal[3] = {1, 0, 0}, none[3] = {0, 0, 0};
  // A mirror plane through the origin with normal along x.
  ASSERT_NE(mirrorTransformCreate(origin, normal, origin, none), nullptr);
  mirrorSetFlag(2, 1);
  Net n;
  n.pointLine = [](int i, int j) {
    return "    oP( x[" + std::to_string(i + 1) + "] y[" + std::to_string(j) + "] z[5] )";
  };
  ReadResult r = readList(kHeader + object(n, trimObject(fourLineHeader(1), contour(kSquare, false))));
  // Freed before the asserts, so that an ASSERT that returns early does not leave the mirror set
  // for later tests.
  mirrorTransformFree();
  ASSERT_EQ(r.result, 1);
  const SurfaceRecord& s = r.records[0];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      // The mirror negates x; y and z stay as written.
      EXPECT_EQ(s.net.point(i, j)[0], -(i + 1.0)) << "mirrored in the plane x = 0";
      EXPECT_EQ(s.net.point(i, j)[1], j);
      EXPECT_EQ(s.net.point(i, j)[2], 5.0);
    }
  EXPECT_EQ(loopPoints(s.loops[0]), kSquare) << "trim points stay as read";
}

// Truncated and corrupted copies of a trimmed object never crash and fail or succeed cleanly.
TEST(SurfaceRecordReader, SurvivesDamagedObjects) {
  // A trim with one contour in writer form plus a curve set, so that cuts and damage hit both
  // forms.
  const std::string text = kHeader + object(Net{}, trimObject(fourLineHeader(2), contour(kSquare, true, 0) + crvSet()));
  // Cuts every 7 bytes; each prefix must either read or fail.
  for (std::size_t cut = 0; cut < text.size(); cut += 7) {
    ReadResult r = readList(text.substr(0, cut));
    EXPECT_TRUE(r.result == 1 || r.result == -1) << "cut " << cut;
  }
  // A fixed seed, printed with each failure, so that any round can be replayed.
  const unsigned seed = 77;
  std::mt19937 rng(seed);
  // Damage lands only past the header, so that the file is still recognised.
  std::uniform_int_distribution<std::size_t> at(kHeader.size(), text.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 300; ++round) {
    std::string damaged = text;
    for (int k = 0; k < 4; ++k) damaged[at(rng)] = static_cast<char>(byte(rng));
    ReadResult r = readList(damaged);
    EXPECT_TRUE(r.result == 1 || r.result == -1) << "seed " << seed << " round " << round;
    for (const SurfaceRecord& s : r.records) {
      // Each record that comes back keeps sizes that match its counts: 3 doubles per point and
      // count + order u knots.
      EXPECT_EQ(s.net.points.size(), 3u * static_cast<std::size_t>(s.net.countU * s.net.countV));
      EXPECT_EQ(s.net.knotsU.size(), static_cast<std::size_t>(s.net.countU + s.net.orderU));
    }
  }
}

// Runs under the CommaLocaleTest fixture, where the dotted numbers in the file must still read as
// written.
class SurfaceCommaLocale : public testing::CommaLocaleTest {};

TEST_F(SurfaceCommaLocale, NumbersKeepTheirPoint) {
  Net n;
  n.rational = true;
  n.pointLine = [](int i, int j) { return "    oP( x[1.25] y[" + std::to_string(i + j) + "] z[-0.5] h[0.75] )"; };
  n.keys = "  offset[2.5]\n";
  ReadResult r = readList(kHeader + object(n, trimObject(fourLineHeader(1), contour(square(0.25, 0.75), false))));
  ASSERT_EQ(r.result, 1);
  const SurfaceRecord& s = r.records[0];
  EXPECT_EQ(s.net.point(1, 1)[0], 1.25);
  EXPECT_EQ(s.net.point(1, 1)[2], -0.5);
  EXPECT_EQ(s.net.weight(1, 1), 0.75);
  EXPECT_EQ(s.offset, 2.5);
  EXPECT_EQ(loopPoints(s.loops[0]), square(0.25, 0.75));
}

TEST(TrimRegion, EvenOddWithHolesPerFace) {
  SurfaceRecord s;
  // With no loops, every point counts as inside.
  EXPECT_TRUE(pointInTrimRegion(s, 100, 100)) << "no loops: everywhere inside";
  auto loop = [](const Points& p, int face) {
    TrimLoop l;
    l.face = face;
    for (auto [u, v] : p) {
      l.points.push_back(u);
      l.points.push_back(v);
    }
    return l;
  };
  // Face 0 has an outer loop from 0 to 10 and a hole from 2 to 8; face 1 has an island from 4 to
  // 6.
  s.loops = {loop(square(0, 10), 0), loop(square(2, 8), 0), loop(square(4, 6), 1)};
  EXPECT_TRUE(pointInTrimRegion(s, 1, 5));
  EXPECT_FALSE(pointInTrimRegion(s, 3, 5));
  EXPECT_TRUE(pointInTrimRegion(s, 5, 5)) << "the island of the second face";
  EXPECT_FALSE(pointInTrimRegion(s, 11, 5));
  // Moving the island into face 0 makes it a further loop of that face.
  s.loops[2].face = 0;
  EXPECT_FALSE(pointInTrimRegion(s, 5, 5)) << "one face: every further loop is a hole";
  // A right triangle with legs of 4: (1, 1) lies inside because 1 + 1 < 4, and (3, 3) lies outside
  // because 3 + 3 > 4.
  EXPECT_TRUE(pointInTrimLoop(loop({{0, 0}, {4, 0}, {0, 4}}, 0), 1, 1));
  EXPECT_FALSE(pointInTrimLoop(loop({{0, 0}, {4, 0}, {0, 4}}, 0), 3, 3));
}

}  // namespace
}  // namespace kx
