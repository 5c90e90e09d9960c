/*
 * Checks the keyword table, which gives each star-prefixed keyword a byte offset, size, storage
 * kind, conversion, length flag and default text inside CycleParameters. The helpers read fields
 * straight from a record by those offsets, so the tests check the table against the record's real
 * layout. They cover the row count, fit and alignment, which rows share a field, which fields are
 * lengths, and whether the defaults and the scaling agree with the table. The table ends with a
 * row whose keyword is null, at index kKeywordCount, and every loop here walks up to that row.
 */
#include "settings/keyword_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/c_locale.h"
#include "settings/cycle_parameters.h"

namespace kx {
namespace {

// A missing keyword is reported and then mapped to the terminator row instead of index -1, so the
// calling test goes on without reading before the table.
const KeywordEntry& row(const char* keyword) {
  int i = findKeyword(keyword);
  EXPECT_GE(i, 0) << keyword;
  return keywordTable[i < 0 ? kKeywordCount : i];
}

double doubleField(const CycleParameters& p, const char* keyword, int component = 0) {
  const KeywordEntry& r = row(keyword);
  double v = 0;
  // Copies the component at offset + component * 8 byte by byte, because table offsets guarantee
  // only 4-byte alignment for doubles.
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&p) + r.offset + component * sizeof v, sizeof v);
  return v;
}

std::set<std::string> rowsWhere(bool (*pred)(const KeywordEntry&)) {
  std::set<std::string> s;
  for (int i = 0; keywordTable[i].keyword; ++i)
    if (pred(keywordTable[i])) s.insert(keywordTable[i].keyword);
  return s;
}

TEST(KeywordTable, HoldsEveryKeywordOnceThenTheTerminator) {
  int n = 0;
  while (n <= kKeywordCount && keywordTable[n].keyword) ++n;
  EXPECT_EQ(n, 270);
  EXPECT_EQ(keywordTable[kKeywordCount].keyword, nullptr);
  for (int i = 0; i < n; ++i) {
    const char* k = keywordTable[i].keyword;
    // Keywords are stored in upper case, and the lookup test below shows that matching ignores
    // case.
    ASSERT_EQ(k[0], '*') << k;
    for (const char* c = k; *c; ++c)
      EXPECT_TRUE(*c == '*' || *c == '_' || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')) << k;
    // Finding a row by its own keyword gives that row back: no keyword is listed twice.
    EXPECT_EQ(findKeyword(k), i) << k;
  }
}

TEST(KeywordTable, ConversionAndFieldSizeFollowTheStorage) {
  // Raw keywords keep their text unconverted. The three short-text keywords have 256-byte fields,
  // and every other text field has 257 bytes.
  const std::set<std::string> raw = {"*TMP_DIR", "*DLL_DIR", "*CFG_DIR", "*LOC_DIR", "*DRIVE_TQD"};
  const std::set<std::string> shortText = {"*HUB_SURFACE", "*SHROUD_TQD", "*SHROUD_BND"};
  for (int i = 0; keywordTable[i].keyword; ++i) {
    const KeywordEntry& r = keywordTable[i];
    SCOPED_TRACE(r.keyword);
    switch (r.storage) {
      case KeywordStorage::kShort:
        EXPECT_EQ(r.size, 2u);
        EXPECT_EQ(r.conversion, KeywordConversion::kNumber);
        break;
      case KeywordStorage::kInt:
        EXPECT_EQ(r.size, 4u);
        EXPECT_EQ(r.conversion, KeywordConversion::kNumber);
        break;
      case KeywordStorage::kDouble:
        EXPECT_EQ(r.size, 8u);
        EXPECT_EQ(r.conversion, KeywordConversion::kNumber);
        break;
      case KeywordStorage::kVector:
        EXPECT_EQ(r.size, 24u);
        EXPECT_EQ(r.conversion, KeywordConversion::kTriple);
        break;
      case KeywordStorage::kText:
        EXPECT_EQ(r.size, shortText.count(r.keyword) ? 256u : 257u);
        EXPECT_EQ(r.conversion, raw.count(r.keyword) ? KeywordConversion::kNone : KeywordConversion::kText);
        break;
    }
    EXPECT_LE(r.offset + r.size, sizeof(CycleParameters));
    // Text may start at any byte and shorts on an even byte, while every other kind, doubles
    // included, is checked only for a multiple of 4.
    EXPECT_EQ(r.offset % (r.storage == KeywordStorage::kText ? 1 : r.storage == KeywordStorage::kShort ? 2 : 4), 0u);
  }
  for (const std::string& k : raw) EXPECT_EQ(row(k.c_str()).storage, KeywordStorage::kText) << k;
}

TEST(KeywordTable, OnlyTheListedKeywordsShareAField) {
  // Each pair is in table order, first row first, because the loop only pairs j > i. The set must
  // match exactly, so a field shared by three rows would add three pairs and fail.
  const std::set<std::pair<std::string, std::string>> expected = {
      {"*MACRO_SRAD", "*MACRO_SLEN"},    {"*MACRO_ERAD", "*MACRO_ELEN"},
      {"*MACRO_SABST", "*MACRO_SDIST"},  {"*MACRO_EABST", "*MACRO_EDIST"},
      {"*INCH_MODE", "*INCH"},           {"*COLL_CHECK_5AX", "*COLL_CHECK"},
      {"*TILT_STRATEGY", "*TILT_MODE"},  {"*ENTRY_PATH_CT", "*ENTRY_PASS_CT"},
      {"*OFFSET_5AX", "*TILT_OFFSET"},   {"*CLIP_COLL", "*CLIP_RETRACT"},
      {"*SPIRAL", "*STEP_STRATEGY"},     {"*G0_COLOR_RGB", "*RGB_G0"},
      {"*G1_COLOR_RGB", "*RGB_G1"},      {"*LENGTH4", "*HEAD_LENGTH1"},
      {"*LENGTH3", "*HEAD_LENGTH2"},     {"*DIAMETER4", "*HEAD_DIAMETER1"},
      {"*DIAMETER3", "*HEAD_DIAMETER2"},
  };
  std::set<std::pair<std::string, std::string>> shared;
  for (int i = 0; keywordTable[i].keyword; ++i) {
    for (int j = i + 1; keywordTable[j].keyword; ++j) {
      const KeywordEntry& a = keywordTable[i];
      const KeywordEntry& b = keywordTable[j];
      // The ranges [offset, offset + size) overlap when each starts before the other ends, so rows
      // that only touch end to start do not count.
      bool overlap = a.offset < b.offset + b.size && b.offset < a.offset + a.size;
      if (!overlap) continue;
      // Fields either coincide or are apart; rows of one field treat it alike.
      EXPECT_EQ(a.offset, b.offset) << a.keyword << " " << b.keyword;
      EXPECT_EQ(a.size, b.size) << a.keyword << " " << b.keyword;
      EXPECT_EQ(a.storage, b.storage) << a.keyword << " " << b.keyword;
      EXPECT_EQ(a.conversion, b.conversion) << a.keyword << " " << b.keyword;
      EXPECT_EQ(a.length, b.length) << a.keyword << " " << b.keyword;
      EXPECT_STREQ(a.defaultText, b.defaultText) << a.keyword << " " << b.keyword;
      shared.insert({a.keyword, b.keyword});
    }
  }
  EXPECT_EQ(shared, expected);
}

TEST(KeywordTable, LengthFieldsAreTheListedOnesAndAreScaledOnce) {
  // Both names of a shared length field are listed, such as *LENGTH3 and *HEAD_LENGTH2.
  const std::set<std::string> lengths = {
      "*FRRADIUS",         "*FRBOGEN",        "*HORIZUSTEL",       "*AUFMASS",
      "*SICHDIST",         "*SICHEBENE",      "*AUFLMAX",          "*AUFLMIN",
      "*MACRO_SRAD",       "*MACRO_SLEN",     "*MACRO_ERAD",       "*MACRO_ELEN",
      "*MACRO_SABST",      "*MACRO_SDIST",    "*MACRO_EABST",      "*MACRO_EDIST",
      "*MACRO_THEIGHT",    "*MACRO_TRAD",     "*STEP_MAX",         "*STEP_MIN",
      "*SICH_MAXDIST",     "*STARTPT",        "*PRECISION",        "*TOTAL_TOOL_LENGTH",
      "*LENGTH1",          "*LENGTH2",        "*DIAMETER1",        "*DIAMETER2",
      "*SCAL_HEIGHT",      "*SINTERVAL",      "*LENGTH3",          "*HEAD_LENGTH2",
      "*LENGTH4",          "*HEAD_LENGTH1",   "*DIAMETER3",        "*HEAD_DIAMETER2",
      "*DIAMETER4",        "*HEAD_DIAMETER1", "*TAPER_HEIGHT",     "*TIP_LENGTH",
      "*SHAFT_DIAMETER",   "*CHAMFER_LENGTH", "*AUTO_FEED_RAD",    "*AUFMASS_HORI",
      "*HOLDER_CLEARANCE", "*HEAD_CLEARANCE", "*MAX_CLEAR_DIST",   "*WCOLL_HTOL",
      "*HOLDER_3DF_TOL",   "*HEAD_3DF_TOL",   "*STOCK_WIDTH",      "*ENTRY_WIDTH",
      "*MACRO_SHEIGHT",    "*MACRO_EHEIGHT",  "*TOOL_LENGTH_INCR", "*EXTENSION_CLEARANCE",
      "*SHANK_CLEARANCE",  "*CLEAR_RADIUS"};
  EXPECT_EQ(rowsWhere([](const KeywordEntry& r) { return r.length; }), lengths);

  // Every double component 1.0, scaled by 2: the length fields hold 2.0, all others 1.0.
  CycleParameters p{};
  // Every component of every double and vector field is set to 1.0 in a zeroed record. Shared
  // fields are simply written twice with the same value.
  auto* base = reinterpret_cast<unsigned char*>(&p);
  const double one = 1.0;
  for (int i = 0; keywordTable[i].keyword; ++i) {
    const KeywordEntry& r = keywordTable[i];
    if (r.storage == KeywordStorage::kDouble || r.storage == KeywordStorage::kVector)
      for (std::size_t k = 0; k < r.size / sizeof one; ++k)
        std::memcpy(base + r.offset + k * sizeof one, &one, sizeof one);
  }
  // A shared length field scaled once per row would end at 4.0 instead of 2.0, and the check below
  // would catch it.
  scaleLengthParametersOf(p, 2.0);
  for (int i = 0; keywordTable[i].keyword; ++i) {
    const KeywordEntry& r = keywordTable[i];
    if (r.storage != KeywordStorage::kDouble && r.storage != KeywordStorage::kVector) continue;
    for (int k = 0; k < int(r.size / sizeof one); ++k)
      EXPECT_EQ(doubleField(p, r.keyword, k), r.length ? 2.0 : 1.0) << r.keyword << " component " << k;
  }
}

TEST(KeywordTable, EveryDefaultTextIsAWholeValueOfItsKind) {
  for (int i = 0; keywordTable[i].keyword; ++i) {
    const KeywordEntry& r = keywordTable[i];
    SCOPED_TRACE(r.keyword);
    ASSERT_NE(r.defaultText, nullptr);
    if (r.storage == KeywordStorage::kText) {
      EXPECT_STREQ(r.defaultText, "");
      continue;
    }
    // Numbers are read with the C-locale parser until one consumes nothing. The whole text must
    // then be used up, holding three numbers for a vector and one otherwise.
    const char* p = r.defaultText;
    int numbers = 0;
    for (;;) {
      const char* end = p;
      parseDoubleC(p, &end);
      if (end == p) break;
      ++numbers;
      p = end;
    }
    EXPECT_EQ(*p, '\0');
    EXPECT_EQ(numbers, r.storage == KeywordStorage::kVector ? 3 : 1);
  }
}

// The numbers of a default text, read one after the other.
std::vector<double> numbersOf(const char* text) {
  std::vector<double> out;
  for (const char* p = text;;) {
    const char* end = p;
    const double v = parseDoubleC(p, &end);
    // A parse that consumes nothing ends the list, so an empty text gives no numbers.
    if (end == p) return out;
    out.push_back(v);
    p = end;
  }
}

// Each field of the defaults holds its row's default text as a number of the field's own width,
// so rows sharing a field (same text) agree on it too; text fields are empty.
TEST(KeywordTable, DefaultsHoldTheirTextsInTheirFields) {
  // Each field is copied out at its own width (16-bit, 32-bit or doubles) and compared as a double
  // with its parsed default text. Text fields only need an empty first byte.
  const CycleParameters& d = cycleParameterDefaults();
  const auto* base = reinterpret_cast<const unsigned char*>(&d);
  for (int i = 0; keywordTable[i].keyword; ++i) {
    const KeywordEntry& r = keywordTable[i];
    SCOPED_TRACE(r.keyword);
    const std::vector<double> want = numbersOf(r.defaultText);
    const unsigned char* field = base + r.offset;
    switch (r.storage) {
      case KeywordStorage::kText:
        EXPECT_EQ(field[0], '\0');
        break;
      case KeywordStorage::kShort: {
        std::int16_t v;
        std::memcpy(&v, field, sizeof v);
        ASSERT_EQ(want.size(), 1u);
        EXPECT_EQ(double(v), want[0]);
        break;
      }
      case KeywordStorage::kInt: {
        std::int32_t v;
        std::memcpy(&v, field, sizeof v);
        ASSERT_EQ(want.size(), 1u);
        EXPECT_EQ(double(v), want[0]);
        break;
      }
      case KeywordStorage::kDouble:
      case KeywordStorage::kVector:
        ASSERT_EQ(want.size(), r.size / sizeof(double));
        for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(doubleField(d, r.keyword, int(k)), want[k]) << k;
        break;
    }
  }
}

// Scaling the defaults to another unit moves every length field once and nothing else.
TEST(KeywordTable, ScalingTheDefaultsMovesOnlyTheLengths) {
  const CycleParameters& d = cycleParameterDefaults();
  CycleParameters scaled = d;
  // Each length component must equal its default times 25.4 exactly, one multiplication each, and
  // every other double must stay as it was.
  scaleLengthParametersOf(scaled, 25.4);
  for (int i = 0; keywordTable[i].keyword; ++i) {
    const KeywordEntry& r = keywordTable[i];
    SCOPED_TRACE(r.keyword);
    if (r.storage == KeywordStorage::kDouble || r.storage == KeywordStorage::kVector) {
      for (int k = 0; k < int(r.size / sizeof(double)); ++k) {
        const double before = doubleField(d, r.keyword, k);
        EXPECT_EQ(doubleField(scaled, r.keyword, k), r.length ? before * 25.4 : before) << k;
      }
    } else {
      // Short, int and text fields are compared byte for byte, so scaling must leave them
      // untouched.
      const auto* a = reinterpret_cast<const unsigned char*>(&d) + r.offset;
      const auto* b = reinterpret_cast<const unsigned char*>(&scaled) + r.offset;
      EXPECT_EQ(std::memcmp(a, b, r.size), 0);
    }
  }
}

TEST(KeywordTable, LookupIgnoresTheCaseOfLetters) {
  // Lookup ignores letter case but is otherwise exact. The leading star is required, trailing
  // blanks and shortened names miss, and empty or null input gives -1.
  EXPECT_EQ(findKeyword("*frradius"), findKeyword("*FRRADIUS"));
  EXPECT_EQ(findKeyword("*Head_Diameter1"), findKeyword("*HEAD_DIAMETER1"));
  EXPECT_GE(findKeyword("*frradius"), 0);
  EXPECT_EQ(findKeyword("FRRADIUS"), -1);
  EXPECT_EQ(findKeyword("*FRRADIUS "), -1);
  EXPECT_EQ(findKeyword("*FRRADIU"), -1);
  EXPECT_EQ(findKeyword(""), -1);
  EXPECT_EQ(findKeyword(nullptr), -1);
}

}  // namespace
}  // namespace kx
