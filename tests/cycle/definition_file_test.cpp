/*
 * Tests variableListLoad, which reads "name := value" definition files into a VariableList. It
 * covers quoting, escapes, " >" continuations, ";" comments, the conditions that stop reading,
 * byte 26 and CRLF. It also checks that a later load replaces earlier entries and that a source
 * that cannot be read leaves the list untouched and sets readOk to 0. Further tests cover "~" and
 * "| stdin" names, the kMaxDefinitionText limit and a seeded run over random bytes. Every entry
 * carries the flag value passed to the load.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cycle/definition_file.h"
#include "scratch_files.h"

namespace kx {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// In file order (the list keeps the newest name first).
Entries fileOrder(VariableList list) {
  Entries out;
  // Inserting at the front reverses the newest-first list. A name set a second time keeps its
  // first position, as the "set twice" case shows.
  for (JobVariable* v = list; v; v = v->next) out.insert(out.begin(), {v->name, v->value});
  return out;
}

// One grammar row: raw file bytes and the entries expected in file order.
struct GrammarCase {
  const char* what;
  std::string bytes;
  Entries expected;
};

void PrintTo(const GrammarCase& c, std::ostream* os) { *os << c.what; }

class DefinitionGrammar : public ::testing::TestWithParam<GrammarCase> {};

// Loads into an empty list with flag 21. readOk must be 1 even for the cases where reading stops
// early, and every entry carries 21.
TEST_P(DefinitionGrammar, ReadsTheEntries) {
  const GrammarCase& c = GetParam();
  testing::ScratchDir dir;
  std::string file = dir.write("job.pcf", c.bytes);
  int readOk = 0;
  // VariableListPtr owns the loaded list and frees it when the test ends.
  VariableListPtr list(variableListLoad(nullptr, file.c_str(), 21, &readOk));
  EXPECT_EQ(readOk, 1);
  EXPECT_EQ(fileOrder(list.get()), c.expected) << c.what;
  for (JobVariable* v = list.get(); v; v = v->next) EXPECT_EQ(v->flags, 21);
}

// An unquoted value ends at its first blank ("two words" gives "two"). Continuing a line needs a
// blank or a closing quote before ">", and the parts join without it. An empty quoted value drops
// only its own entry. "=" without ":", a bare word or a missing value stops reading but keeps the
// earlier entries. Cases are named by index because the descriptions are not valid gtest names.
INSTANTIATE_TEST_SUITE_P(
    Table, DefinitionGrammar,
    ::testing::Values(
        GrammarCase{"plain entries, blanks around :=", "a := 1\n  b:=two words\n", {{"a", "1"}, {"b", "two"}}},
        GrammarCase{"escaped quote and backslash", "a := \"x\\\"y\\\\z\"\n", {{"a", "x\"y\\z"}}},
        GrammarCase{"control escapes", "a := \"1\\t2\\n3\\r4\\b5\\q\"\n", {{"a", "1\t2\n3\r4\b5q"}}},
        GrammarCase{"quoted name with blanks", "\"my name\" := \"a b\"\n", {{"my name", "a b"}}},
        GrammarCase{"continuation after a blank", "a := one >\n   two\nb := 3\n", {{"a", "onetwo"}, {"b", "3"}}},
        GrammarCase{"no continuation without a blank", "a := one>\nb := 3\n", {{"a", "one"}, {"b", "3"}}},
        GrammarCase{"quoted continuation", "a := \"one \" >\n \"two\"\n", {{"a", "one two"}}},
        GrammarCase{"continuation across a comment", "a := one > ; more\n two\n", {{"a", "onetwo"}}},
        GrammarCase{"comment lines and trailing comments",
                    "; head\n\na := 1 ; note\n;\nb := \"2\";x\n",
                    {{"a", "1"}, {"b", "2"}}},
        GrammarCase{"empty quoted value is skipped", "a := \"\"\nb := 2\n", {{"b", "2"}}},
        GrammarCase{"empty quoted value with a comment", "a := \"\" ; none\nb := 2\n", {{"b", "2"}}},
        GrammarCase{"junk after an empty quoted value skips only that line", "a := \"\"x\nb := 2\n", {{"b", "2"}}},
        GrammarCase{
            "> right after a closing quote continues", "a := \"one\">\n two\nb := 3\n", {{"a", "onetwo"}, {"b", "3"}}},
        GrammarCase{"= without : stops the reading", "a := 1\nb = 2\nc := 3\n", {{"a", "1"}}},
        GrammarCase{"a bare word stops the reading", "a := 1\nword\nc := 3\n", {{"a", "1"}}},
        GrammarCase{"name without value stops the reading", "a := 1\nb :=\nc := 3\n", {{"a", "1"}}},
        GrammarCase{
            "junk after a complete value keeps the entry", "a := \"x\" junk\nb := 2\n", {{"a", "x"}, {"b", "2"}}},
        GrammarCase{"byte 26 ends the file", std::string("a := 1\n\x1a b := 2\n"), {{"a", "1"}}},
        GrammarCase{"byte 26 ends a value",
                    std::string("a := 12\x1a"
                                "3\nb := 2\n"),
                    {{"a", "12"}}},
        GrammarCase{
            "CRLF line ends", "a := 1\r\nb := \"2\"\r\n\r\nc := 3 ; x\r\n", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        GrammarCase{"last line without line end", "a := 1\nb := 2", {{"a", "1"}, {"b", "2"}}},
        GrammarCase{"unterminated quote ends at the line end", "a := \"abc\nb := 2\n", {{"a", "abc"}, {"b", "2"}}},
        GrammarCase{"a name set twice keeps the second value", "a := 1\nb := 2\na := 3\n", {{"a", "3"}, {"b", "2"}}},
        GrammarCase{"empty file", "", {}}),
    [](const ::testing::TestParamInfo<GrammarCase>& param) { return "Case" + std::to_string(param.index); });

// The second load, with flag 21, replaces b's value and flag, while a keeps "def" and 13.
TEST(DefinitionFile, EntriesOfALaterFileReplaceThoseOfAnEarlierOne) {
  testing::ScratchDir dir;
  std::string def = dir.write("m.def", "a := def\nb := def\n");
  std::string pcf = dir.write("j.pcf", "b := call\n");
  VariableList list = variableListLoad(nullptr, def.c_str(), 13);
  list = variableListLoad(list, pcf.c_str(), 21);
  std::uint16_t flags = 0;
  char* b = variableListGet(list, "b", &flags);
  EXPECT_STREQ(b, "call");
  EXPECT_EQ(flags, 21);
  std::free(b);
  char* a = variableListGet(list, "a", &flags);
  EXPECT_STREQ(a, "def");
  EXPECT_EQ(flags, 13);
  std::free(a);
  variableListFree(list);
}

// Covers an absent file, a "|" name other than stdin, a bare "|", an empty name, a folder and a
// 600-character name. Each returns the same list pointer with readOk 0, and a null name also
// returns the list unchanged.
TEST(DefinitionFile, FilesThatCannotBeReadAddNothingAndSaySo) {
  testing::ScratchDir dir;
  VariableList list = variableListSet(nullptr, "keep", "1", 13);
  VariableList before = list;
  for (std::string name :
       {(dir.path / "absent.pcf").string(), std::string("| other"), std::string("|"), std::string(""),
        dir.path.string() /* a folder */, std::string(600, 'n') /* longer than any accepted name */}) {
    int readOk = 1;
    list = variableListLoad(list, name.c_str(), 21, &readOk);
    EXPECT_EQ(readOk, 0) << name;
    EXPECT_EQ(list, before);
  }
  EXPECT_EQ(variableListLoad(list, nullptr, 21), before);
  variableListFree(list);
}

TEST(DefinitionFile, TildeStandsForHome) {
  testing::ScratchDir dir;
  dir.write("sub/job.pcf", "a := home\n");
  {
    // "~" is replaced by HOME, so the name resolves to sub/job.pcf inside the scratch folder.
    testing::EnvironmentValue home("HOME", dir.path.c_str());
    int readOk = 0;
    VariableList list = variableListLoad(nullptr, "~/sub/job.pcf", 21, &readOk);
    EXPECT_EQ(readOk, 1);
    EXPECT_EQ(fileOrder(list), (Entries{{"a", "home"}}));
    variableListFree(list);
  }
  {
    // Without HOME the name must not fall back to the root folder.
    testing::EnvironmentValue home("HOME", nullptr);
    int readOk = 1;
    EXPECT_EQ(variableListLoad(nullptr, "~/sub/job.pcf", 21, &readOk), nullptr);
    EXPECT_EQ(readOk, 0);
  }
}

// The F_GETFD call succeeds only on an open descriptor, so the reader did not close stdin. fgetc
// then returns EOF because the whole file was consumed.
TEST(DefinitionFile, StandardInputIsReadAndLeftOpen) {
  testing::ScratchDir dir;
  std::string file = dir.write("in.pcf", "a := 1\nb := 2\n");
  ASSERT_NE(std::freopen(file.c_str(), "rb", stdin), nullptr);
  int readOk = 0;
  VariableList list = variableListLoad(nullptr, "| stdin", 21, &readOk);
  EXPECT_EQ(readOk, 1);
  EXPECT_EQ(fileOrder(list), (Entries{{"a", "1"}, {"b", "2"}}));
  EXPECT_NE(fcntl(fileno(stdin), F_GETFD), -1);
  EXPECT_EQ(std::fgetc(stdin), EOF);  // still a usable stream, at its end
  variableListFree(list);
}

// A value longer than kMaxDefinitionText ends the reading: a stays, while b and the later c are
// dropped. A value of exactly kMaxDefinitionText characters is kept at full length.
TEST(DefinitionFile, OverlongTextEndsTheReadingWithoutLosingEarlierEntries) {
  testing::ScratchDir dir;
  std::string bytes = "a := 1\nb := " + std::string(kMaxDefinitionText + 10, 'v') + "\nc := 3\n";
  std::string file = dir.write("long.pcf", bytes);
  VariableList list = variableListLoad(nullptr, file.c_str(), 21);
  EXPECT_EQ(fileOrder(list), (Entries{{"a", "1"}}));
  variableListFree(list);

  // Exactly at the limit is still an entry.
  file = dir.write("edge.pcf", "b := " + std::string(kMaxDefinitionText, 'v') + "\n");
  list = variableListLoad(nullptr, file.c_str(), 21);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(std::string(list->value).size(), kMaxDefinitionText);
  variableListFree(list);
}

// Fixed seed 12345 and fixed multiplier/increment make every round repeatable, so a failure can be
// replayed by its round number. Each round draws 0 to 199 bytes.
TEST(DefinitionFile, ArbitraryBytesNeverBreakTheReader) {
  testing::ScratchDir dir;
  unsigned seed = 12345;
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    int n = int(seed % 200);
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      // sizeof alphabet - 1 drops only the literal's closing NUL, so the embedded zero byte can
      // still be drawn.
      const char alphabet[] = "ab :=\"\\;>\n\r\t\x1a\x00\xe4";
      bytes.push_back(alphabet[(seed >> 16) % (sizeof alphabet - 1)]);
    }
    std::string file = dir.write("fuzz.pcf", bytes);
    VariableList list = variableListLoad(nullptr, file.c_str(), 21);
    for (JobVariable* v = list; v; v = v->next) {
      EXPECT_NE(v->name[0], '\0') << "seed round " << round;
      EXPECT_NE(v->value[0], '\0') << "seed round " << round;
    }
    variableListFree(list);
  }
}

}  // namespace
}  // namespace kx
