/*
 * Checks the named variable list, where variableListSet adds at the front or changes a name in
 * place and variableListTake moves strings out of a pair. The getters copy values out, and
 * keywordListAppend builds keyword lists in file order with duplicates kept. Every call that
 * changes a list returns the new head, which the caller must keep, and variableListFree releases
 * the whole list. entriesOf reads the entries back head first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "settings/variable_list.h"
#include "tests/cycle/scratch_files.h"

namespace kx {
namespace {

using testing::Entries;
using testing::entriesOf;

TEST(VariableList, SettingANameAgainKeepsItsPlaceWithTheNewValueAndFlags) {
  VariableList list = nullptr;
  // New names go to the front, so after a, b, c the order is c, b, a. Setting b again replaces its
  // value and flags where it stands.
  list = variableListSet(list, "a", "1", 13);
  list = variableListSet(list, "b", "2", 13);
  list = variableListSet(list, "c", "3", 13);
  list = variableListSet(list, "b", "two", 21);
  EXPECT_EQ(entriesOf(list), (Entries{{"c", "3"}, {"b", "two"}, {"a", "1"}}));
  std::uint16_t flags = 0;
  // The value comes back as a fresh copy that the caller frees, and the flags come back through
  // the pointer.
  char* value = variableListGet(list, "b", &flags);
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "two");
  EXPECT_EQ(flags, 21);
  std::free(value);
  variableListFree(list);
}

TEST(VariableList, EmptyOrNullTextsChangeNothing) {
  VariableList list = variableListSet(nullptr, "a", "1", 13);
  VariableList before = list;
  // An empty or null value or name is ignored, so the head, the value and the flags all stay as
  // they were.
  list = variableListSet(list, "a", "", 21);
  list = variableListSet(list, "a", nullptr, 21);
  list = variableListSet(list, "", "x", 21);
  list = variableListSet(list, nullptr, "x", 21);
  EXPECT_EQ(list, before);
  EXPECT_EQ(entriesOf(list), (Entries{{"a", "1"}}));
  EXPECT_EQ(list->flags, 13);
  variableListFree(list);
}

TEST(VariableList, NamesCompareExactly) {
  VariableList list = variableListSet(nullptr, "Name", "1", 13);
  // Names compare with case, so "name" becomes a second entry in front of "Name".
  list = variableListSet(list, "name", "2", 13);
  EXPECT_EQ(entriesOf(list), (Entries{{"name", "2"}, {"Name", "1"}}));
  EXPECT_EQ(variableListHas(list, "NAME"), 0);
  EXPECT_EQ(variableListHas(list, "Name"), 1);
  EXPECT_EQ(variableListGet(list, "absent", nullptr), nullptr);
  EXPECT_EQ(variableListGet(nullptr, "Name", nullptr), nullptr);
  variableListFree(list);
}

TEST(VariableList, TakeOwnsTextsOfANewNameAndOnlyTheValueOfAnExistingOne) {
  NameValuePair pair{stringDuplicate("a"), stringDuplicate("1")};
  // A new name takes over both strings and nulls the pair, so the caller frees nothing.
  VariableList list = variableListTake(nullptr, &pair, 13);
  EXPECT_EQ(pair.name, nullptr);
  EXPECT_EQ(pair.value, nullptr);

  pair = {stringDuplicate("a"), stringDuplicate("2")};
  char* name = pair.name;
  // For a name already present only the value is taken, and the caller still owns and frees the
  // name.
  list = variableListTake(list, &pair, 21);
  EXPECT_EQ(pair.name, name);  // the name stays with the pair
  EXPECT_EQ(pair.value, nullptr);
  std::free(pair.name);
  EXPECT_EQ(entriesOf(list), (Entries{{"a", "2"}}));
  EXPECT_EQ(list->flags, 21);

  // A pair with an empty value is left alone.
  pair = {stringDuplicate("b"), stringDuplicate("")};
  NameValuePair copy = pair;
  list = variableListTake(list, &pair, 21);
  EXPECT_EQ(pair.name, copy.name);
  EXPECT_EQ(pair.value, copy.value);
  std::free(pair.name);
  std::free(pair.value);
  EXPECT_EQ(entriesOf(list).size(), 1u);
  variableListFree(list);
}

TEST(VariableList, GetIntoCutsToNCharactersAndLeavesTheBufferWhenAbsent) {
  VariableList list = variableListSet(nullptr, "v", "abcdef", 13);
  char buffer[8];
  std::memset(buffer, 'X', sizeof buffer);
  // n counts characters without the terminator. With n = 3 it writes "abc" plus a terminator at
  // index 3 and leaves index 4 as it was.
  EXPECT_EQ(variableListGetInto(list, "v", buffer, 3), 1);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(buffer[4], 'X');  // nothing written past the terminator

  std::memset(buffer, 'X', sizeof buffer);
  EXPECT_EQ(variableListGetInto(list, "w", buffer, 3), 0);
  EXPECT_EQ(buffer[0], 'X');

  EXPECT_EQ(variableListGetInto(list, "v", buffer, 7), 1);
  EXPECT_STREQ(buffer, "abcdef");
  variableListFree(list);
}

TEST(KeywordList, AppendsInOrderKeepsDuplicatesAndEmptyValues) {
  VariableList list = nullptr;
  // Appends go to the end. A null value reads back as empty text, while an empty or null name adds
  // nothing.
  list = keywordListAppend(list, "*A", "1", 21);
  list = keywordListAppend(list, "*B", nullptr, 21);
  list = keywordListAppend(list, "*A", "2", 21);
  list = keywordListAppend(list, "", "x", 21);
  list = keywordListAppend(list, nullptr, "x", 21);
  EXPECT_EQ(entriesOf(list), (Entries{{"*A", "1"}, {"*B", ""}, {"*A", "2"}}));
  variableListFree(list);
}

TEST(Allocation, ZeroedGrownAndDuplicatedBlocks) {
  // Blocks are released with std::free. reallocOrAlloc keeps the old bytes when growing and
  // allocates fresh when given null.
  auto* block = static_cast<unsigned char*>(allocZeroed(32));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(block[i], 0);
  block[0] = 7;
  block = static_cast<unsigned char*>(reallocOrAlloc(block, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], 7);
  std::free(block);
  void* fresh = reallocOrAlloc(nullptr, 16);
  EXPECT_NE(fresh, nullptr);
  std::free(fresh);

  EXPECT_EQ(stringDuplicate(nullptr), nullptr);
  char* s = stringDuplicate("text");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "text");
  std::free(s);
}

}  // namespace
}  // namespace kx
