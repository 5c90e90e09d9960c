#include "macro/macro_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "geom/tolerances.h"
#include "macro/macro_builder.h"
#include "macro/macro_state.h"
#include "tests/cycle/scratch_files.h"
#include "tests/macro/macro_test_support.h"
#include "tests/nurbs/message_capture.h"
#include "tests/platform/comma_locale.h"

namespace kx {
namespace {

using test::MacroTest;
using test::P3;
using test::pointOf;

// The anchor at the origin with its path neighbour behind it on -x: the frame is X = +x, Y = +y, Z = +z.
const double kP1[3] = {0.0, 0.0, 0.0};
const double kP2[3] = {-1.0, 0.0, 0.0};

MacroPathPtr readFile(const std::string& path, double step = 0.1, int mode = 2) {
  MacroSettings s;
  s.macroInAngle = step;
  return MacroPathPtr(macroFileRead(mode, kP1, kP2, s, path.c_str()));
}

std::vector<P3> pointsOf(const MacroPath* m) {
  std::vector<P3> out;
  for (int i = 0; i < m->count; ++i) out.push_back(pointOf(m, i));
  return out;
}

struct ChainLine {
  int index;
  std::string text;
};
std::vector<ChainLine> chainOf(const MacroPath* m) {
  std::vector<ChainLine> out;
  for (const MacroSourceLine* l = m->sourceLines.get(); l; l = l->next.get()) out.push_back({l->index, l->text.get()});
  return out;
}

struct FileCase {
  const char* name;
  std::string text;
  bool syntaxError;
  std::vector<P3> points;  // expected points when read
};

class MacroFile : public MacroTest {
 protected:
  testing::ScratchDir dir_;
};

// Each file gives its macro, or message 9999 with the file's name and no macro.
TEST_F(MacroFile, GrammarCases) {
  const P3 o = {0, 0, 0};
  const std::string longBlanks = "LINE(5)" + std::string(4993, ' ') + "\n";
  const std::string longComment = "# " + std::string(4998, 'x') + "\nLINE(5)\n";
  const FileCase cases[] = {
      {"line", "LINE(5)\n", false, {o, {5, 0, 0}}},
      {"turn about Z then line", "ROTZ(90)\nLINE(2)\n", false, {o, {0, 2, 0}}},
      {"turn about Y then line", "ROTY(90)\nLINE(1)\n", false, {o, {0, 0, -1}}},
      {"turn about X moves Y to Z", "ROTX(90)\nROTZ(90)\nLINE(1)\n", false, {o, {0, 0, 1}}},
      {"lower-case keyword", "line(5)\n", true, {}},
      {"no parenthesis", "LINE 5\n", true, {}},
      {"no closing parenthesis", "LINE(5\n", true, {}},
      {"unknown keyword", "LINE(1)\nMOVE(1)\n", true, {}},
      {"blanks and a comment", "LINE ( 5 ) # approach\n", false, {o, {5, 0, 0}}},
      {"blanks inside the keyword", " L I N E (5)\n", false, {o, {5, 0, 0}}},
      {"tab before the parenthesis", "LINE\t(5)\n", true, {}},
      {"extra numbers ignored", "LINE(2, 7, 8, 9)\n", false, {o, {2, 0, 0}}},
      {"unreadable number is 0", "LINE(abc)\nLINE()\n", false, {o, o, o}},
      {"partial number", "LINE(2.5mm)\n", false, {o, {2.5, 0, 0}}},
      {"empty file", "", false, {o}},
      {"comments and blank lines only", "# macro\n\n    \n#\n", false, {o}},
      {"no final newline", "LINE(1)\nLINE(2)", false, {o, {1, 0, 0}, {3, 0, 0}}},
      {"carriage returns", "LINE(1)\r\nLINE(2)\r\n", false, {o, {1, 0, 0}, {3, 0, 0}}},
      {"not a number", "LINE(nan)\n", true, {}},
      {"infinite radius", "ARC(inf, 90, 0)\n", true, {}},
      {"overflowing exponent", "LINE(1e999)\n", true, {}},
      {"not a number in an ignored place", "LINE(1, nan)\n", true, {}},
      {"lines beyond the double range", "LINE(1e308)\nLINE(1e308)\n", true, {}},
      {"arc beyond the double range", "ARC(1e308, 90, 0)\n", true, {}},
      {"markers take any text", "PP(nan)\nCC(x, y)\nLINE(1)\n", false, {o, {1, 0, 0}}},
      {"5000 characters of blanks after a command", longBlanks, false, {o, {5, 0, 0}}},
      {"5000 characters without a parenthesis", std::string(5000, 'L') + "\n", true, {}},
      // A long line is read in pieces of 512: the rest of a long comment is read as a command.
      {"5000 characters of comment", longComment, true, {}},
      {"a line cut at a NUL byte", std::string("LINE(1)\0garbage\nLINE(1)\n", 24), false, {o, {1, 0, 0}, {2, 0, 0}}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.write("case.mac", c.text);
    test::MessageCapture messages(false);
    MacroPathPtr m = readFile(path);
    if (c.syntaxError) {
      EXPECT_EQ(m, nullptr);
      EXPECT_EQ(messages.texts(), std::vector<std::string>{"9999," + path});
      continue;
    }
    ASSERT_TRUE(m);
    EXPECT_TRUE(messages.texts().empty());
    EXPECT_EQ(m->kind, 100);
    EXPECT_EQ(m->mode, 2);
    const std::vector<P3> got = pointsOf(m.get());
    ASSERT_EQ(got.size(), c.points.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[i][k], c.points[i][k], 1e-12) << i;
  }
}

// A macro holds up to kMacroFileMaxPoints points with its anchor, whether one arc or several lines ask
// for them; one more fails the read. (Growing by a fixed amount took minutes to get there.)
TEST_F(MacroFile, PointLimitHoldsAcrossCommands) {
  constexpr int kMax = kMacroFileMaxPoints;
  const struct {
    const char* name;
    std::string text;
    int arcPoints;  // the angle step gives each full-turn arc this many points
    bool read;
  } cases[] = {
      {"one arc up to the limit", "ARC(1, 360, 0)\n", kMax - 1, true},
      {"one arc past the limit", "ARC(1, 360, 0)\n", kMax, false},
      {"two arcs up to the limit", "ARC(1, 360, 0)\nLINE(1)\nARC(1, 360, 0)\n", (kMax - 2) / 2, true},
      {"a line past the limit", "ARC(1, 360, 0)\nLINE(1)\n", kMax - 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::MessageCapture messages(false);
    // Half a step short of the turn: the arc takes exactly arcPoints chords.
    MacroPathPtr m = readFile(dir_.write("long.mac", c.text), kTwoPi / (c.arcPoints - 0.5));
    EXPECT_EQ(m != nullptr, c.read);
    if (m) {
      EXPECT_LE(m->count, kMax);
      EXPECT_LE(m->count, m->capacity);
      // The full turns end where they began.
      const P3 last = pointOf(m.get(), m->count - 1);
      EXPECT_NEAR(std::hypot(last[0], last[1]), c.text.find("LINE") == std::string::npos ? 0.0 : 1.0, 1e-6);
    }
  }
}

// The arc's chords lie on one circle of the radius through the anchor (in plan), z falls evenly by dz
// in all, and the frame ends turned by the angle.
TEST_F(MacroFile, ArcChordsOnOneCircle) {
  MacroPathPtr m = readFile(dir_.write("arc.mac", "ARC(10, 90, -2)\nLINE(1)\n"));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->count, 1 + 16 + 1);
  const P3 a = pointOf(m.get(), 0), b = pointOf(m.get(), 8), c = pointOf(m.get(), 16);
  const test::Circle circle = test::circleThrough({a[0], a[1], 0}, {b[0], b[1], 0}, {c[0], c[1], 0});
  EXPECT_NEAR(circle.radius, 10.0, 1e-9);
  for (int i = 0; i <= 16; ++i) {
    const P3 q = pointOf(m.get(), i);
    EXPECT_NEAR(std::hypot(q[0] - circle.centre[0], q[1] - circle.centre[1]), 10.0, 1e-9) << i;
    EXPECT_NEAR(q[2], -2.0 * i / 16.0, 1e-12) << i;
  }
  const P3 last = pointOf(m.get(), 17), before = pointOf(m.get(), 16);
  EXPECT_NEAR(last[0] - before[0], 0.0, 1e-12);
  EXPECT_NEAR(last[1] - before[1], 1.0, 1e-12);
  EXPECT_NEAR(last[2] - before[2], 0.0, 1e-12);
}

TEST_F(MacroFile, ArcWithAStepOfZeroOnlyTurnsTheFrame) {
  for (double step : {0.0, -0.0}) {
    MacroPathPtr m = readFile(dir_.write("arc.mac", "ARC(10, 90, -2)\nLINE(1)\nARC(0, 0, 0)\n"), step);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->count, 2);
    EXPECT_NEAR(pointOf(m.get(), 1)[0], 0.0, 1e-12);
    EXPECT_NEAR(pointOf(m.get(), 1)[1], 1.0, 1e-12);
  }
}

TEST_F(MacroFile, MarkersStayInTheChainWithThePointCount) {
  MacroPathPtr m = readFile(dir_.write("chain.mac", "LINE(1)\n\n  # note\nCC(1)   \nPP(x) # tool\nLINE(2)\n"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->count, 3);
  const std::vector<ChainLine> chain = chainOf(m.get());
  ASSERT_EQ(chain.size(), 4u);
  const ChainLine want[] = {{1, "LINE(1)"}, {2, "CC(1)"}, {2, "PP(x)"}, {2, "LINE(2)"}};
  for (std::size_t i = 0; i < chain.size(); ++i) {
    EXPECT_EQ(chain[i].index, want[i].index) << i;
    EXPECT_EQ(chain[i].text, want[i].text) << i;
  }
}

TEST_F(MacroFile, NoMacroWithoutAFrameOrAFile) {
  test::MessageCapture messages(false);
  MacroSettings s;
  const std::string path = dir_.write("m.mac", "LINE(1)\n");
  const double above[3] = {0, 0, -1};
  EXPECT_EQ(MacroPathPtr(macroFileRead(1, kP1, kP1, s, path.c_str())), nullptr) << "coincident points";
  EXPECT_EQ(MacroPathPtr(macroFileRead(1, kP1, above, s, path.c_str())), nullptr) << "vertical tangent";
  EXPECT_EQ(MacroPathPtr(macroFileRead(1, kP1, kP2, s, (dir_.path / "missing.mac").c_str())), nullptr);
  EXPECT_EQ(MacroPathPtr(macroFileRead(1, kP1, kP2, s, dir_.path.c_str())), nullptr) << "a folder";
  EXPECT_EQ(MacroPathPtr(macroFileRead(1, kP1, kP2, s, "")), nullptr);
  EXPECT_TRUE(messages.texts().empty());
}

// The builder reads the file named by the buffer of the macro's mode.
TEST_F(MacroFile, BuilderReadsTheModesFile) {
  const std::string start = dir_.write("s.mac", "LINE(1)\n"), end = dir_.write("e.mac", "LINE(3)\n");
  std::strncpy(macroState().startFileName, start.c_str(), kMacroFileNameSize - 1);
  std::strncpy(macroState().endFileName, end.c_str(), kMacroFileNameSize - 1);
  MacroSettings s = test::macroSettings(100, 2.0);
  for (int mode : {1, 2}) {
    MacroPathPtr m(macroBuild(mode, kP1, kP2, s, 1, nullptr, 0, nullptr));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->mode, mode);
    ASSERT_EQ(m->count, 2);
    EXPECT_EQ(pointOf(m.get(), 1)[0], mode == 1 ? 1.0 : 3.0);
  }
  // A buffer filled to its end without a terminating NUL names no file that exists; nothing is read past it.
  std::memset(macroState().startFileName, 'a', kMacroFileNameSize);
  EXPECT_EQ(MacroPathPtr(macroBuild(1, kP1, kP2, s, 1, nullptr, 0, nullptr)), nullptr);
}

using MacroFileCommaLocale = testing::CommaLocaleTest;

TEST_F(MacroFileCommaLocale, NumbersUseThePointWhateverTheLocale) {
  macroStateResetForTest();
  testing::ScratchDir dir;
  MacroPathPtr m = readFile(dir.write("m.mac", "LINE(2.5)\nLINE(1,5)\n"));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->count, 3);
  EXPECT_EQ(pointOf(m.get(), 1)[0], 2.5);
  EXPECT_EQ(pointOf(m.get(), 2)[0], 3.5);  // "1,5" is the length 1 and an ignored 5
}

// Random bytes, words of the language and truncated files: each gives a macro of finite points or a
// syntax error, never a crash or a read outside a buffer (the sanitizers watch).
TEST_F(MacroFile, HostileBytes) {
  const unsigned seed = 20261215;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const std::vector<std::string> words = {"LINE", "ARC",   "ROTX", "ROTY", "ROTZ", "CC",    "PP", "(",   ")",
                                          ",",    "#",     " ",    "\n",   "\r",   "1e308", "-",  "0.5", "nan",
                                          "inf",  "1e999", "360",  "0",    "1e-9", "\t",    "."};
  const std::string valid = "LINE(5)\nROTZ(45) # turn\nARC(3, -270, 1.5)\nCC(1)\nROTX(30)\nLINE(2, 1)\nPP(p)\n";
  std::vector<std::string> files;
  for (std::size_t n = 0; n <= valid.size(); ++n) files.push_back(valid.substr(0, n));
  for (int f = 0; f < 150; ++f) {
    std::string text;
    const int length = static_cast<int>(rng() % 1500);
    const bool bytes = f % 3 == 0;
    while (static_cast<int>(text.size()) < length) {
      if (bytes)
        text.push_back(static_cast<char>(rng() % 256));
      else
        text += words[rng() % words.size()];
    }
    files.push_back(text);
  }
  test::MessageCapture messages(false);
  int read = 0, refused = 0;
  for (const std::string& text : files) {
    messages.clear();
    MacroPathPtr m = readFile(dir_.write("hostile.mac", text), 0.05);
    if (!m) {
      ++refused;
      EXPECT_EQ(messages.texts().size(), 1u) << text;
      continue;
    }
    ++read;
    EXPECT_GE(m->count, 1);
    EXPECT_LE(m->count, m->capacity);
    for (int i = 0; i < m->count; ++i)
      for (int k = 0; k < 3; ++k) ASSERT_TRUE(std::isfinite(m->points[i][k])) << text;
  }
  EXPECT_GT(read, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace kx
