/*
 * Tests the scoped variable table and the statement auto-labelling built on it. A parameterised
 * suite runs short text scripts against a fresh table, parses each line into a set, push, pop or
 * lookup, and compares the return value. Other tests cover null and empty arguments, clearing back
 * to the outermost scope, per-scope numbering of objects and methods, and a counter that stops at
 * the int limit.
 */
#include "model/tqd_variables.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kx {
namespace {

// Lets unique_ptr free the table through tqdVarTableFree, so each test releases it even when an
// ASSERT returns early.
struct TableDeleter {
  void operator()(TqdVarTable* t) const { tqdVarTableFree(t); }
};
using TablePtr = std::unique_ptr<TqdVarTable, TableDeleter>;

// A script of table operations, one per entry:
//   "set NAME VALUE RESULT"  tqdVarSet must return RESULT ("-" stands for an empty value)
//   "push" / "pop RESULT"
//   "is NAME VALUE"          tqdVarGet gives VALUE, or "-" for no variable
struct ScopeCase {
  // Also serves as the generated test name, so it must be a valid identifier and unique among the
  // cases.
  const char* what;
  std::vector<std::string> script;
};

// Makes gtest print the case's name in failure messages instead of dumping its bytes.
void PrintTo(const ScopeCase& c, std::ostream* os) { *os << c.what; }

class TqdScopes : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(TqdScopes, FollowTheScript) {
  TablePtr table(tqdVarTableCreate());
  ASSERT_TRUE(table);
  int step = 0;
  for (const std::string& line : GetParam().script) {
    ++step;
    std::istringstream in(line);
    std::string op, name, value;
    // Reset for every line, so a line without a result field never reuses the previous line's
    // number.
    int result = 0;
    in >> op;
    if (op == "set") {
      in >> name >> value >> result;
      // A stream cannot read an empty token, so "-" stands for "": "set a - 0" passes an empty
      // value and expects 0.
      EXPECT_EQ(tqdVarSet(table.get(), name.c_str(), value == "-" ? "" : value.c_str()), result)
          << step << ": " << line;
    } else if (op == "push") {
      EXPECT_EQ(tqdVarPushScope(table.get()), 1) << step;
    } else if (op == "pop") {
      in >> result;
      EXPECT_EQ(tqdVarPopScope(table.get()), result) << step << ": " << line;
    } else {
      // Any other word must be "is"; the ASSERT stops the test at a mistyped script line instead
      // of skipping it.
      ASSERT_EQ(op, "is");
      in >> name >> value;
      std::optional<std::string> got = tqdVarGet(table.get(), name.c_str());
      // An absent variable reads as "-", so "is other -" passes only when no variable of that name
      // exists.
      EXPECT_EQ(got.value_or("-"), value) << step << ": " << line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TqdScopes,
    ::testing::Values(
        ScopeCase{"counters_exist_at_start", {"is objectCounter 1", "is methodCounter 1", "is other -"}},
        ScopeCase{"created_then_changed", {"set a 1 0", "set a 2 1", "is a 2"}},
        ScopeCase{"outer_value_back_at_close", {"set a 1 0", "push", "set a 2 1", "is a 2", "pop 1", "is a 1"}},
        ScopeCase{"created_inside_is_gone", {"push", "set b 1 0", "is b 1", "pop 1", "is b -"}},
        ScopeCase{"set_several_times_ends_with_the_old_value",
                  {"set a 1 0", "push", "set a 2 1", "set a 3 1", "set a 4 1", "pop 1", "is a 1"}},
        ScopeCase{"each_level_gets_its_own_value_back",
                  {"set a 1 0", "push", "set a 2 1", "push", "set a 3 1", "pop 1", "is a 2", "pop 1", "is a 1"}},
        ScopeCase{"outer_variable_changed_two_scopes_deeper_survives",
                  {"set a 1 0", "push", "push", "set a 3 1", "pop 1", "is a 1", "pop 1", "is a 1"}},
        ScopeCase{"inner_variable_changed_deeper",
                  {"push", "set b 1 0", "push", "set b 2 1", "pop 1", "is b 1", "pop 1", "is b -"}},
        ScopeCase{"pop_at_level_1_fails", {"pop 0", "push", "pop 1", "pop 0"}},
        ScopeCase{"empty_value_sets_nothing", {"set a - 0", "is a -", "set a 1 0", "set a - 0", "is a 1"}},
        ScopeCase{"counters_restart_inside_a_scope",
                  {"set objectCounter 5 1", "push", "is objectCounter 1", "pop 1", "is objectCounter 5"}}),
    [](const ::testing::TestParamInfo<ScopeCase>& p) { return std::string(p.param.what); });

TEST(TqdVarTable, NullAndEmptyArgumentsChangeNothing) {
  EXPECT_EQ(tqdVarSet(nullptr, "a", "1"), 0);
  EXPECT_EQ(tqdVarPushScope(nullptr), 0);
  EXPECT_EQ(tqdVarPopScope(nullptr), 0);
  EXPECT_FALSE(tqdVarGet(nullptr, "a"));
  TablePtr table(tqdVarTableCreate());
  EXPECT_EQ(tqdVarSet(table.get(), "", "1"), 0);
  EXPECT_EQ(tqdVarSet(table.get(), nullptr, "1"), 0);
  EXPECT_EQ(tqdVarSet(table.get(), "a", nullptr), 0);
  // Only the two counter variables made at creation remain, so none of the rejected sets added an
  // entry.
  EXPECT_EQ(table->variables.size(), 2u);
  tqdVarTableClear(nullptr);
  tqdVarTableFree(nullptr);
}

TEST(TqdVarTable, ClearGoesBackToTheOutermostScope) {
  TablePtr table(tqdVarTableCreate());
  tqdVarSet(table.get(), "a", "1");
  tqdVarPushScope(table.get());
  tqdVarSet(table.get(), "objectCounter", "9");
  tqdVarTableClear(table.get());
  // Clear drops the inner scope as well, so the table is back at level 1 with both counters at 1
  // and the final pop fails.
  EXPECT_EQ(table->level, 1);
  EXPECT_EQ(table->objectCounter, 1);
  EXPECT_EQ(table->methodCounter, 1);
  EXPECT_FALSE(tqdVarGet(table.get(), "a"));
  EXPECT_FALSE(tqdVarGet(table.get(), "objectCounter")) << "the counter variables are not made again";
  EXPECT_EQ(tqdVarPopScope(table.get()), 0);
}

// Labels the statements of a kind string ("oo{oo}o") and returns them, blocks handled as scopes.
std::vector<std::string> labelsOf(TqdVarTable* table, const std::string& kinds, const char* label = "") {
  std::vector<std::string> labels;
  for (char k : kinds) {
    if (k == '{') {
      tqdVarPushScope(table);
      continue;
    }
    if (k == '}') {
      tqdVarPopScope(table);
      continue;
    }
    TqdStatement s;
    s.kind = k;
    s.label = label;
    // A statement that already has a label should return 0 and keep it; an unlabelled one should
    // return 1 and receive a number.
    const int expected = *label ? 0 : 1;
    EXPECT_EQ(k == 'o' ? tqdAutoLabelObject(table, &s) : tqdAutoLabelMethod(table, &s), expected);
    labels.push_back(s.label);
  }
  return labels;
}

TEST(TqdVarTable, NumbersObjectsAndMethodsPerScope) {
  TablePtr table(tqdVarTableCreate());
  using Labels = std::vector<std::string>;
  // Trace: "oo" gives 1 and 2, the block restarts at 1 and 2, and after it closes the outer
  // counter continues at 3.
  EXPECT_EQ(labelsOf(table.get(), "oo{oo}o"), (Labels{"1", "2", "1", "2", "3"}));
  EXPECT_EQ(labelsOf(table.get(), "mm{m{m}m}m"), (Labels{"1", "2", "1", "1", "2", "3"}));
  // The object counter stood at 3 after the first call, so the methods numbered in between do not
  // change the next object's 4.
  EXPECT_EQ(labelsOf(table.get(), "o"), Labels{"4"}) << "methods count apart from objects";
  EXPECT_EQ(labelsOf(table.get(), "o", "given"), Labels{"given"}) << "a labelled object keeps its label";
  // The labelled object used up 5, so the next unlabelled object gets 6.
  EXPECT_EQ(labelsOf(table.get(), "o"), Labels{"6"}) << "and still raises the counter";
  tqdVarSet(table.get(), "objectCounter", "7");
  tqdVarSet(table.get(), "methodCounter", "x");
  // A methodCounter holding a non-number labels the next method "0".
  EXPECT_EQ(labelsOf(table.get(), "om"), (Labels{"7", "0"}));

  TqdStatement v;
  v.kind = 'v';
  // Kind 'v' is neither an object nor a method, so both calls return 0 and leave the label empty.
  EXPECT_EQ(tqdAutoLabelObject(table.get(), &v), 0);
  EXPECT_EQ(tqdAutoLabelMethod(table.get(), &v), 0);
  EXPECT_TRUE(v.label.empty());
  EXPECT_EQ(tqdAutoLabelObject(nullptr, &v), 0);
}

TEST(TqdVarTable, CounterAtItsLimitStaysThere) {
  TablePtr table(tqdVarTableCreate());
  // The value lies beyond the int range, so the counter sits at 2147483647 and incrementing it
  // never wraps: both labels are that number.
  tqdVarSet(table.get(), "objectCounter", "99999999999");
  EXPECT_EQ(labelsOf(table.get(), "oo"), (std::vector<std::string>{"2147483647", "2147483647"}));
}

}  // namespace
}  // namespace kx
