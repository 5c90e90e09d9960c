/*
 * Exercises the profile-file reader. The input is text of X/Y/Z lines with "*" comment lines and
 * "**END" terminators, read into linked Profile lists with chord-length parameters. It checks the
 * read status codes, the refusal of far points with a message, mirroring and scaling, and helpers
 * for axis values, line and profile counts, raw point reads and profile text extraction. Random
 * input must never crash the reader. A fixture resets the work frames and frees the mirror
 * transform around every test, and removes each temporary file it wrote. Messages are caught by a
 * sink that appends each text to a global vector.
 */
#include "geom/profile_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/mirror_transform.h"
#include "geom/work_frames.h"

namespace kx {
namespace {

// Each test gets files of its own in the test temporary directory, and the frames and the
// mirror transform at their load-time state.
class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears frames and mirror left by earlier code so scale and mirroring start at their
    // load-time state.
    resetWorkFrames();
    mirrorTransformFree();
  }
  void TearDown() override {
    resetWorkFrames();
    mirrorTransformFree();
    for (const std::string& f : files_) std::remove(f.c_str());
  }
  std::string write(const std::string& content) {
    // The process id and the count of files written so far keep each name distinct within a test.
    const std::string path = ::testing::TempDir() + "kx_profile_" + std::to_string(::getpid()) + "_" +
                             std::to_string(files_.size()) + ".prf";
    // Binary mode writes \r\n and NUL bytes exactly as given.
    std::ofstream(path, std::ios::binary) << content;
    files_.push_back(path);
    return path;
  }

 private:
  std::vector<std::string> files_;
};

std::vector<std::array<double, 3>> pointsOf(const Profile* p) {
  std::vector<std::array<double, 3>> v;
  // A profile without heights reads as z = 0.
  for (int i = 0; i < p->count; ++i) v.push_back({p->points[i][0], p->points[i][1], p->z ? p->z[i] : 0.0});
  return v;
}

using Pts = std::vector<std::array<double, 3>>;

TEST_F(ProfileFile, SingleProfiles) {
  struct Case {
    const char* name;
    std::string text;
    Pts points;
  } cases[] = {
      {"without end", "* header\nX0 Y0 Z0\nX10 Y0 Z0\nX10 Y5 Z0\n", {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}}},
      {"duplicate line collapses",
       "* h\nX0 Y0 Z0\nX10 Y0 Z0\nX10 Y0 Z0\nX10 Y5 Z0",
       {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}}},
      {"blank lines and comments", "\n  \n*c\nX1 Y2 Z3\n\n* X9 Y9 Z9\n   \t\nX4 Y5 Z6\n", {{1, 2, 3}, {4, 5, 6}}},
      {"crlf", "* h\r\nX0 Y0 Z0\r\nX1 Y0 Z0\r\n**END\r\nX5 Y5 Z5\r\n", {{0, 0, 0}, {1, 0, 0}}},
      {"end after blanks", "X0 Y0 Z0\nX1 Y0 Z0\n  **END\nX5 Y5 Z5\n", {{0, 0, 0}, {1, 0, 0}}},
      {"**ENDX is a comment", "X0 Y0 Z0\n**ENDX\nX1 Y0 Z0\n", {{0, 0, 0}, {1, 0, 0}}},
      {"letters and numbers",
       "X10.5 Y-3 Z 0.25\nX+5 Y1 Z1\nx7 Y2 Z2\nX.5 Y3 Z3\n",
       {{10.5, -3, 0.25}, {10.5, 1, 1}, {10.5, 2, 2}, {10.5, 3, 3}}},
      {"missing letters keep the last value read", "Y2\nX1 Z4\nX7 Y8\n", {{0, 2, 0}, {1, 2, 4}, {7, 8, 4}}},
      // Beyond its 128th character a line is a line of its own: " Y2" gives a second point.
      {"long line continues", "X1 Y1 Z1" + std::string(118, ' ') + "X2 Y2\n", {{1, 1, 1}, {1, 2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(c.text);
    // Prefilled with 9 so the read must write a status.
    int status = 9;
    ProfilePtr p(profileReadFile(path.c_str(), &status));
    ASSERT_TRUE(p);
    EXPECT_EQ(status, kProfileReadOk);
    EXPECT_EQ(pointsOf(p.get()), c.points);
    EXPECT_EQ(p->next, nullptr);
    EXPECT_EQ(std::string(p->fileName), path);
    EXPECT_EQ(p->ownsPoints, 1u);
  }
  // The parameters are chord lengths: 10 along x, then 5 more along y.
  ProfilePtr p(profileReadFile(write("* h\nX0 Y0 Z0\nX10 Y0 Z0\nX10 Y5 Z0\n").c_str()));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->params[1], 10.0);
  EXPECT_EQ(p->params[2], 15.0);
}

TEST_F(ProfileFile, SeveralProfilesAreSplitInMemory) {
  // A file of the same name in the working directory must survive the read.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const std::string dir = ::testing::TempDir() + "kx_prf_cwd_" + std::to_string(::getpid());
  // A fresh directory becomes the working directory, holding its own tmp.prf with "mine" in it.
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  std::ofstream("tmp.prf") << "mine\n";
  // Points outside the "* ... **END" blocks (X99, X50, X7) belong to no profile and are dropped.
  const std::string path = write(
      "X99 Y99 Z99\n* first\nX0 Y0 Z0\nX1 Y0 Z0\n**END\nX50 Y50 Z50\n\n* second\nX0 Y1 Z2\n X0 Y3 Z2\n**END\nX7 Y7 "
      "Z7\n");
  int status = 0;
  ProfilePtr list(profileReadFile(path.c_str(), &status));
  std::ifstream in("tmp.prf");
  std::string kept;
  std::getline(in, kept);
  std::remove("tmp.prf");
  // Returns to the old directory before the checks so no failure below leaves the process
  // elsewhere.
  ASSERT_EQ(::chdir(cwd), 0);
  ::rmdir(dir.c_str());
  EXPECT_EQ(kept, "mine");
  ASSERT_TRUE(list);
  EXPECT_EQ(status, kProfileReadOk);
  EXPECT_EQ(pointsOf(list.get()), (Pts{{0, 0, 0}, {1, 0, 0}}));
  // Each profile read from a file of several reports "tmp.prf" as its file name, not the path
  // read.
  EXPECT_STREQ(list->fileName, "tmp.prf");
  ASSERT_TRUE(list->next);
  EXPECT_EQ(pointsOf(list->next), (Pts{{0, 1, 2}, {0, 3, 2}}));
  EXPECT_STREQ(list->next->fileName, "tmp.prf");
  EXPECT_EQ(list->next->next, nullptr);
}

TEST_F(ProfileFile, FailuresAreResults) {
  int status = 9;
  EXPECT_EQ(profileReadFile("/nonexistent/kx.prf", &status), nullptr);
  EXPECT_EQ(status, kProfileReadNothing);
  // An empty path gives no profile.
  EXPECT_EQ(profileReadFile("", &status), nullptr);
  EXPECT_EQ(profileReadFile(write("* only comments\n\n").c_str(), &status), nullptr);
  EXPECT_EQ(status, kProfileReadNothing);
  // A coordinate that reads as NaN or infinity fails the read like any bad file.
  EXPECT_EQ(profileReadFile(write("X0 Y0 Z0\nX nan Y0 Z0\n").c_str(), &status), nullptr);
  EXPECT_EQ(profileReadFile(write("X0 Y0 Z0\nX1 Y1e999 Z0\n").c_str(), &status), nullptr);
  // A failure part way through several profiles is a failure, not a shorter list.
  const char* broken[] = {"* a\nX0 Y0 Z0\n**END\n* b\nX1 Y-inf Z0\n**END\n", "* a\nX0 Y0 Z0\n**END\n* b\n**END\n"};
  for (const char* text : broken) {
    status = 9;
    EXPECT_EQ(profileReadFile(write(text).c_str(), &status), nullptr) << text;
    EXPECT_EQ(status, kProfileReadFailed) << text;
  }
}

// Collects every text passed to the message sink during a case.
std::vector<std::string> g_sent;
int keepSent(const char* text) {
  g_sent.emplace_back(text);
  return 1;
}

// Points no part reaches would give chords and chord sums past the doubles: the reader refuses them
// and names the file; points within reach are read as they are.
TEST_F(ProfileFile, FarPointsAreRefusedWithAMessage) {
  struct Case {
    const char* name;
    std::string text;
    double scale;
    double secondParam;  // 0: refused
  } cases[] = {
      {"1e154 apart", "X0 Y0 Z0\nX1e154 Y0 Z0\n", 1, 0},
      {"1e300 apart twice", "X0 Y0 Z0\nX1e300 Y0 Z0\nX0 Y0 Z0\n", 1, 0},
      {"opposite ends of the doubles", "X-1.5e308 Y0 Z0\nX1.5e308 Y0 Z0\n", 1, 0},
      {"far only in height", "X0 Y0 Z0\nX1 Y0 Z-1e200\n", 1, 0},
      {"carried past the limit by the scale", "X0 Y0 Z0\nX1e9 Y0 Z0\n", 1e4, 0},
      {"far in the second of two profiles", "* a\nX0 Y0 Z0\nX1 Y0 Z0\n**END\n* b\nX0 Y1e154 Z0\n**END\n", 1, 0},
      {"large but within reach", "X0 Y0 Z0\nX3e11 Y4e11 Z0\n", 1, 5e11},
  };
  // The message level is set to error so that the refusal message reaches the sink.
  messageSetLevel(nullptr, message_level::kError);
  setMessageSink(keepSent);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets each case so the previous case's scale does not carry over.
    resetWorkFrames();
    scaleCalcUnits(c.scale);
    g_sent.clear();
    const std::string path = write(c.text);
    int status = 9;
    ProfilePtr p(profileReadFile(path.c_str(), &status));
    if (c.secondParam == 0) {
      EXPECT_EQ(p, nullptr);
      EXPECT_EQ(status, kProfileReadFailed);
      // A refusal sends exactly one text: the id 333, a comma and the file path.
      EXPECT_EQ(g_sent, std::vector<std::string>{"333," + path});
      continue;
    }
    ASSERT_TRUE(p);
    EXPECT_EQ(status, kProfileReadOk);
    ASSERT_EQ(p->count, 2);
    EXPECT_EQ(p->params[1], c.secondParam);
    EXPECT_TRUE(g_sent.empty());
  }
  setMessageSink(nullptr);
  // Restores the default sink and level 3 for later tests.
  messageSetLevel(nullptr, 3);
}

TEST_F(ProfileFile, MirroredAndScaledRead) {
  // Mirror in the plane y = 0 (orientation -1) applied to profiles, calc scale 2. A line
  // without Y takes the previous line's Y as read, mapped once.
  const double origin[3] = {0, 0, 0}, ny[3] = {0, 1, 0}, none[3] = {0, 0, 0};
  ASSERT_TRUE(mirrorTransformCreate(origin, ny, origin, none));
  ASSERT_EQ(mirrorOrientation(), -1);
  // Every coordinate is doubled on reading.
  scaleCalcUnits(2.0);
  const std::string path = write("X1 Y2 Z3\nX4 Z5\nX6 Y7 Z8\n");
  mirrorSetFlag(4, 0);
  ProfilePtr off(profileReadFile(path.c_str()));  // flag 4 off: scaled, not mirrored
  ASSERT_TRUE(off);
  // The second line has no Y, so it keeps 2 as read, scaled to 4.
  EXPECT_EQ(pointsOf(off.get()), (Pts{{2, 4, 6}, {8, 4, 10}, {12, 14, 16}}));
  mirrorSetFlag(4, 1);
  ProfilePtr p(profileReadFile(path.c_str()));
  ASSERT_TRUE(p);
  // Mirrored, and in reverse order since the mirror turns the orientation.
  EXPECT_EQ(pointsOf(p.get()), (Pts{{12, -14, 16}, {8, -4, 10}, {2, -4, 6}}));
  // The parameters start again at 0 at the new first point.
  EXPECT_EQ(p->params[0], 0.0);
}

TEST_F(ProfileFile, Helpers) {
  struct AxisCase {
    char letter;
    const char* line;
    int result;
    double value;
  } axes[] = {{'X', "X10.5 Y1", 1, 10.5}, {'Y', "X10.5 Y-3", 1, -3}, {'Z', "Z 0.25", 1, 0.25}, {'X', "X+5", 0, 0},
              {'X', "X.5", 0, 0},         {'X', "x5", 0, 0},         {'X', "XA X5", 0, 0},     {'X', "X nan", -1, 0},
              {'X', "X-1e999", -1, 0},    {'Y', "X1", 0, 0},         {'X', "X\t7", 1, 7},      {'X', "X -", 1, 0}};
  for (const AxisCase& c : axes) {
    double v = 123.0;
    // The result is 1 when a number follows the letter, 0 when the letter is missing or not
    // followed by a number, and -1 for NaN or overflow. Only a 1 writes the value. "XA X5" gives
    // 0, so the first X decides. "X -" gives 1 with 0.
    EXPECT_EQ(parseAxisValue(c.letter, c.line, &v), c.result) << c.line;
    EXPECT_EQ(v, c.result == 1 ? c.value : 123.0) << c.line;
  }
  // The file holds "* a", "**END", "  **END x", 300 letters and a last line without a newline.
  const std::string path = write("* a\n**END\n  **END x\n" + std::string(300, 'a') + "\nlast");
  EXPECT_EQ(profileFileCount(path.c_str()), 2);
  // Counted as 1 + 1 + 1 for the first three lines, 3 for the long line and 1 for the last line.
  EXPECT_EQ(countFileLines(path.c_str()), 3 + 3 + 1);  // 300 characters and a newline: 3 pieces
  EXPECT_EQ(countFileLines(""), -1);
  // A leading space makes the path a different, missing file.
  EXPECT_EQ(countFileLines((" " + path).c_str()), -1);
  EXPECT_EQ(profileFileCount(""), -1);
  EXPECT_EQ(profileFileCount("/nonexistent/kx.prf"), -1);

  Point2 pts[2];
  double z[2];
  // Stops after the requested two points although the file holds three.
  EXPECT_EQ(profileReadPoints(pts, z, write("X1 Y1 Z1\nX2 Y2 Z2\nX3 Y3 Z3\n").c_str(), 2), 2);
  EXPECT_EQ(pts[1][0], 2.0);
  EXPECT_EQ(profileReadPoints(pts, nullptr, "/nonexistent/kx.prf", 2), -1);

  std::string text = "junk\n* p1\nX1 Y1 Z1\n\n**END\njunk\n* p2\nX2 Y2 Z2\n";
  std::size_t pos = 0;
  std::string part;
  // Each piece runs from a "* " header to its **END line, without the blank line or the junk. The
  // position moves past it.
  EXPECT_EQ(profileTextExtractNext(text, &pos, &part), 1);
  EXPECT_EQ(part, "* p1\nX1 Y1 Z1\n**END\n");
  EXPECT_EQ(profileTextExtractNext(text, &pos, &part), 1);
  // The last piece runs to the end of the text without an **END.
  EXPECT_EQ(part, "* p2\nX2 Y2 Z2\n");
  // Nothing is left, so the result is -1.
  EXPECT_EQ(profileTextExtractNext(text, &pos, &part), -1);
}

// Hostile input: random bytes, NULs and long runs never crash the reader or run past a piece.
TEST_F(ProfileFile, RandomBytes) {
  std::mt19937 rng(77);
  // The alphabet holds a NUL inside it. sizeof minus 1 drops only the closing terminator, so the
  // NUL can still be picked.
  const char alphabet[] = "XYZ*END -+.0123456789e\n\r\t\0abc";
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const int len = static_cast<int>(rng() % 600);
    for (int i = 0; i < len; ++i)
      text.push_back(round % 3 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % (sizeof alphabet - 1)]);
    const std::string path = write(text);
    int status = 9;
    ProfilePtr p(profileReadFile(path.c_str(), &status));
    // A profile comes back exactly when the status is kProfileReadOk.
    EXPECT_EQ(p != nullptr, status == kProfileReadOk) << "seed 77 round " << round;
    for (const Profile* q = p.get(); q; q = q->next) {
      // Every profile returned has at least one point, and every point is finite. The test reads z
      // for each point, so heights must be present.
      ASSERT_GE(q->count, 1);
      for (int i = 0; i < q->count; ++i)
        ASSERT_TRUE(std::isfinite(q->points[i][0]) && std::isfinite(q->points[i][1]) && std::isfinite(q->z[i]));
    }
  }
}

}  // namespace
}  // namespace kx
