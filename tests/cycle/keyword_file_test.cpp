/*
 * Checks the keyword file reader. keywordFileRead turns a file into a VariableList of key and
 * value entries carrying the given flags. keywordFileReadEntry reads one entry at a time from an
 * open FILE, and keywordListAppend starts or extends a list. The grammar table covers blanks,
 * comments, line ends, byte 26, length limits and empty files. The other tests cover the reader
 * after byte 26, entries kept apart between callers and threads, and unreadable files that leave
 * the list as it was.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cycle/keyword_file.h"
#include "scratch_files.h"

namespace kx {
namespace {

using testing::Entries;
using testing::entriesOf;

struct KeywordCase {
  const char* what;
  std::string bytes;
  Entries expected;
};

void PrintTo(const KeywordCase& c, std::ostream* os) { *os << c.what; }

class KeywordGrammar : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(KeywordGrammar, ReadsTheEntriesInFileOrder) {
  const KeywordCase& c = GetParam();
  testing::ScratchDir dir;
  std::string file = dir.write("job.CFG", c.bytes);
  int readOk = 0;
  // The flags 21 must reach every entry; readOk tells whether the file could be read.
  VariableList list = keywordFileRead(nullptr, file.c_str(), 21, &readOk);
  EXPECT_EQ(readOk, 1);
  EXPECT_EQ(entriesOf(list), c.expected) << c.what;
  for (JobVariable* v = list; v; v = v->next) EXPECT_EQ(v->flags, 21);
  variableListFree(list);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeywordGrammar,
    ::testing::Values(
        KeywordCase{"blanks before the value vanish, tabs become spaces, trailing blanks go",
                    "  *KEY \t  a\tb  c \t \n",
                    {{"*KEY", "a b  c"}}},
        KeywordCase{"comments", "# head\n*A 1 # note\n   # indented\n*B 2\n", {{"*A", "1"}, {"*B", "2"}}},
        KeywordCase{
            "a trailing comment still ends the entry at its line end", "*A 1 #c\n*B 2\n", {{"*A", "1"}, {"*B", "2"}}},
        KeywordCase{"a key without a value", "*A\n*B#c\n*C   \n", {{"*A", ""}, {"*B", ""}, {"*C", ""}}},
        KeywordCase{"duplicates stay, in order", "*APT a\n*APT b\n", {{"*APT", "a"}, {"*APT", "b"}}},
        KeywordCase{"CRLF and blank lines", "\r\n*A 1\r\n\r\n*B 2\r\n", {{"*A", "1"}, {"*B", "2"}}},
        KeywordCase{"last line without line end", "*A 1\n*B 2", {{"*A", "1"}, {"*B", "2"}}},
        KeywordCase{"byte 26 ends the file", std::string("*A 1\n\x1a*B 2\n"), {{"*A", "1"}}},
        KeywordCase{"byte 26 inside a line",
                    std::string("*A 1\x1a"
                                "2\n*B 2\n"),
                    {{"*A", "1"}}},
        KeywordCase{"long key and value are cut",
                    std::string(300, 'k') + " " + std::string(600, 'v') + "\n*B 2\n",
                    {{std::string(kMaxKeywordKey, 'k'), std::string(kMaxKeywordValue, 'v')}, {"*B", "2"}}},
        KeywordCase{"empty file", "", {}}),
    [](const ::testing::TestParamInfo<KeywordCase>& param) { return "Case" + std::to_string(param.index); });

// After byte 26 the reader never yields another entry, so the "*B 2" behind it is not read.
TEST(KeywordFile, EntryReaderStopsForGoodAtByte26) {
  testing::ScratchDir dir;
  std::string file = dir.write("k.CFG", std::string("*A 1\x1a*B 2\n"));
  std::FILE* f = std::fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  KeywordFileEntry entry;
  ASSERT_EQ(keywordFileReadEntry(f, &entry), 1);
  EXPECT_STREQ(entry.key, "*A");
  EXPECT_STREQ(entry.value, "1");
  // Every later call returns 0, and so do calls with a null entry or a null file, so a loop on the
  // result ends.
  EXPECT_EQ(keywordFileReadEntry(f, &entry), 0);
  EXPECT_EQ(keywordFileReadEntry(f, &entry), 0);
  EXPECT_EQ(keywordFileReadEntry(f, nullptr), 0);
  std::fclose(f);
  EXPECT_EQ(keywordFileReadEntry(nullptr, &entry), 0);
}

// Two files read in turns, on two threads at once: each entry stays the one its own reader read.
TEST(KeywordFile, ReadersDoNotShareEntries) {
  testing::ScratchDir dir;
  std::string a, b;
  for (int i = 0; i < 500; ++i) {
    a += "*A" + std::to_string(i) + " a" + std::to_string(i) + "\n";
    b += "*B" + std::to_string(i) + " b" + std::to_string(i) + "\n";
  }
  const std::string fileA = dir.write("a.CFG", a), fileB = dir.write("b.CFG", b);
  std::FILE* fa = std::fopen(fileA.c_str(), "rb");
  std::FILE* fb = std::fopen(fileB.c_str(), "rb");
  ASSERT_TRUE(fa && fb);
  KeywordFileEntry first, second;
  // first is read again after fb has filled second: entries live in the caller's storage, and a
  // second reader changes nothing in the first.
  ASSERT_EQ(keywordFileReadEntry(fa, &first), 1);
  ASSERT_EQ(keywordFileReadEntry(fb, &second), 1);
  EXPECT_STREQ(first.key, "*A0");  // still the first reader's entry
  EXPECT_STREQ(second.key, "*B0");
  std::fclose(fa);
  std::fclose(fb);

  // Entry i must have key *A<i> or *B<i> and value a<i> or b<i>. wrong counts the entries that do
  // not, and is -1 when the file cannot be opened.
  auto readAll = [](const std::string& file, char letter, int* wrong) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) {
      *wrong = -1;
      return;
    }
    KeywordFileEntry e;
    for (int i = 0; keywordFileReadEntry(f, &e); ++i) {
      const std::string n = std::to_string(i);
      if (std::string(e.key) != std::string("*") + char(std::toupper(letter)) + n || std::string(e.value) != letter + n)
        ++*wrong;
    }
    std::fclose(f);
  };
  int wrongA = 0, wrongB = 0;
  std::thread ta(readAll, fileA, 'a', &wrongA), tb(readAll, fileB, 'b', &wrongB);
  ta.join();
  tb.join();
  EXPECT_EQ(wrongA, 0);
  EXPECT_EQ(wrongB, 0);
}

TEST(KeywordFile, AppendsBehindAnExistingListAndReportsUnreadableFiles) {
  testing::ScratchDir dir;
  std::string file = dir.write("k.CFG", "*B 2\n");
  // The first entry gets the flags 13; the file's entries are appended behind it, keeping file
  // order.
  VariableList list = keywordListAppend(nullptr, "*A", "1", 13);
  list = keywordFileRead(list, file.c_str(), 21);
  EXPECT_EQ(entriesOf(list), (Entries{{"*A", "1"}, {"*B", "2"}}));

  // A missing file, a directory and an empty name each give readOk 0. The list comes back
  // unchanged, with the same head and both entries.
  for (std::string name : {(dir.path / "absent.CFG").string(), dir.path.string(), std::string()}) {
    int readOk = 1;
    VariableList after = keywordFileRead(list, name.c_str(), 21, &readOk);
    EXPECT_EQ(readOk, 0) << name;
    EXPECT_EQ(after, list);
    EXPECT_EQ(entriesOf(after).size(), 2u);
  }
  variableListFree(list);
}

}  // namespace
}  // namespace kx
