/*
 * Tests the exchange-file tokenizer through tables of cases. tqdCheckHeader runs over header
 * variants. tqdTokenize runs over statements, shown through render as kind|name|label|arg[value],
 * and over faulty inputs whose code, byte offset and text must reach both tqdLastError and the
 * error callback once. Further tests cover the method-name trace in TRQ.TXT, method texts longer
 * than kTqdMaxMethodText that stay in the stream, and random or cut-off inputs, which must end
 * with 0 or -1 and a known code.
 */
#include "model/tqd_tokenizer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/model/tqd_test_files.h"

namespace kx {
namespace {

using testing::render;
using testing::tokenizeAll;
using testing::TqdTestFile;

const std::string kTitle = "Karvelo Data Exchange File";

// ---- header ----

struct HeaderCase {
  // accepted is the expected result of tqdCheckHeader; the remaining fields are compared only when
  // it is 1.
  const char* what;
  std::string bytes;
  int accepted;
  std::string kind = "";
  int major = 0;
  int minor = 0;
  std::string writer = "";
  std::string rest = "";  // what the stream holds after an accepted header
};

// Failures print only the case name, not bytes that may run to 40000 characters.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.what; }

class TqdHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(TqdHeader, AcceptsOrRejects) {
  const HeaderCase& c = GetParam();
  TqdTestFile file(c.bytes);
  TqdFileHeader header;
  ASSERT_EQ(tqdCheckHeader(file.stream, &header), c.accepted);
  if (!c.accepted) return;
  EXPECT_EQ(header.fileKind, c.kind);
  EXPECT_EQ(header.majorVersion, c.major);
  EXPECT_EQ(header.minorVersion, c.minor);
  EXPECT_EQ(header.writerLine, c.writer);
  EXPECT_EQ(file.rest(), c.rest);
}

// The header ends after the writer line's line end, so what remains, kBody, starts with the blank
// line that follows it.
std::string headerWith(const std::string& title, const std::string& version) {
  return title + "\n" + version + "\nGeometry\nTQD Writing Library\n\nvprecision(8)\n";
}
const std::string kBody = "\nvprecision(8)\n";

INSTANTIATE_TEST_SUITE_P(
    Table, TqdHeader,
    ::testing::Values(
        HeaderCase{"as_written", headerWith(kTitle, "tQD-Version: 1.0"), 1, "Geometry", 1, 0, "TQD Writing Library",
                   kBody},
        HeaderCase{"title_trailing_blanks", headerWith(kTitle + " \t ", "tQD-Version: 1.0"), 1, "Geometry", 1, 0,
                   "TQD Writing Library", kBody},
        HeaderCase{"title_leading_blanks_and_empty_lines", "\n\r\n  \t" + headerWith(kTitle, "tQD-Version: 1.0"), 1,
                   "Geometry", 1, 0, "TQD Writing Library", kBody},
        HeaderCase{"title_one_more_character", headerWith(kTitle + "s", "tQD-Version: 1.0"), 0},
        HeaderCase{"title_one_fewer_character", headerWith(kTitle.substr(1), "tQD-Version: 1.0"), 0},
        HeaderCase{"title_one_character_differs", headerWith("Karvelo Data exchange File", "tQD-Version: 1.0"), 0},
        HeaderCase{"title_inner_blank_added", headerWith("Karvelo  Data Exchange File", "tQD-Version: 1.0"), 0},
        HeaderCase{"version_0_7", headerWith(kTitle, "tQD-Version: 0.7"), 1, "Geometry", 0, 7, "TQD Writing Library",
                   kBody},
        HeaderCase{"version_1_1", headerWith(kTitle, "tQD-Version: 1.1"), 0},
        HeaderCase{"version_2_0", headerWith(kTitle, "tQD-Version: 2.0"), 0},
        HeaderCase{"version_65537_0_not_taken_as_1_0", headerWith(kTitle, "tQD-Version: 65537.0"), 0},
        HeaderCase{"version_1_65536_not_taken_as_1_0", headerWith(kTitle, "tQD-Version: 1.65536"), 0},
        HeaderCase{"version_huge_number", headerWith(kTitle, "tQD-Version: 99999999999999999999999.0"), 0},
        HeaderCase{"version_x_reads_as_0_0", headerWith(kTitle, "tQD-Version: x"), 1, "Geometry", 0, 0,
                   "TQD Writing Library", kBody},
        HeaderCase{"version_without_blank", headerWith(kTitle, "tQD-Version:1.0"), 1, "Geometry", 1, 0,
                   "TQD Writing Library", kBody},
        HeaderCase{"version_tag_missing", headerWith(kTitle, "Version: 1.0"), 0},
        HeaderCase{"version_tag_in_other_case", headerWith(kTitle, "TQD-Version: 1.0"), 0},
        HeaderCase{"empty_lines_between_and_crlf",
                   kTitle + "\r\n\r\ntQD-Version: 1.0\r\n\n\nGeometry \r\n\r\n  Writer\t\r\nvx(1)", 1, "Geometry", 1, 0,
                   "Writer", "\nvx(1)"},
        HeaderCase{"end_before_line_3", kTitle + "\ntQD-Version: 1.0\n\n", 0},
        HeaderCase{"end_before_line_2", kTitle + "\n", 0}, HeaderCase{"empty_file", "", 0},
        HeaderCase{"end_in_place_of_line_4", kTitle + "\ntQD-Version: 1.0\nGeometry\n\n", 1, "Geometry", 1, 0, "", ""},
        HeaderCase{"line_4_without_line_end", kTitle + "\ntQD-Version: 1.0\nGeometry\nW", 1, "Geometry", 1, 0, "W", ""},
        HeaderCase{"ctrl_z_before_line_3", kTitle + "\ntQD-Version: 1.0\n\x1aGeometry\nW\n", 0},
        HeaderCase{"ctrl_z_in_place_of_line_4", kTitle + "\ntQD-Version: 1.0\nGeometry\n\x1aW\n", 1, "Geometry", 1, 0,
                   "", "\x1aW\n"},
        HeaderCase{"longest_header_line", kTitle + "\ntQD-Version: 1.0\nGeometry\n" + std::string(32751, 'w') + "\n", 1,
                   "Geometry", 1, 0, std::string(32751, 'w'), ""},
        HeaderCase{"header_line_one_too_long",
                   kTitle + "\ntQD-Version: 1.0\nGeometry\n" + std::string(32752, 'w') + "\n", 0},
        HeaderCase{"long_line_in_place_of_title", std::string(40000, 'K') + "\n", 0}),
    [](const ::testing::TestParamInfo<HeaderCase>& p) { return std::string(p.param.what); });

// ---- statements ----

struct StatementCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> statements;
};

void PrintTo(const StatementCase& c, std::ostream* os) { *os << c.what; }

class TqdStatements : public ::testing::TestWithParam<StatementCase> {};

TEST_P(TqdStatements, ReadsEveryStatement) {
  const StatementCase& c = GetParam();
  testing::ScratchDir traceDir;  // method statements may write TRQ.TXT
  testing::WorkingDirectory cwd(traceDir.path);
  TqdTestFile file(c.bytes);
  testing::TokenRun run = tokenizeAll(file.stream);
  EXPECT_EQ(run.statements, c.statements);
  // A last result of 0 with error code 0 tells a clean end from a fault.
  EXPECT_EQ(run.last, 0);
  EXPECT_EQ(tqdLastError().code, 0);
  TqdStatement s;
  EXPECT_EQ(tqdTokenize(file.stream, &s), 0) << "the end of the input stays the end";
}

// Variable values are trimmed and end at ')' or a line end; an empty one runs on into the next
// line. A backslash with up to three decimal digits gives that number's low eight bits (\321: 321
// - 256 = 65, 'A'), and a fourth digit is text. A backslash before ')', '\' or '[' gives that
// character. Labels lose all blanks, and argument values lose their outer blanks except t. Method
// texts are kept whole without CR, once a leading ')' is skipped. Comments may stand between
// parts, and Ctrl-Z ends input between statements.
INSTANTIATE_TEST_SUITE_P(
    Table, TqdStatements,
    ::testing::Values(StatementCase{"variable", "vprecision(8)", {"v|precision|8"}},
                      StatementCase{"variable_value_with_inner_blank", "v name ( a b )", {"v|name|a b"}},
                      StatementCase{"variable_value_ends_at_line_end", "vx( a b \nvy(2)", {"v|x|a b", "v|y|2"}},
                      StatementCase{"escape_three_decimal_digits", "vx(\\033\\041)", {"v|x|!)"}},
                      StatementCase{"escape_closing_paren", "vx(\\))", {"v|x|)"}},
                      StatementCase{"escape_backslash_and_bracket", "vx(a\\\\b\\[)", {"v|x|a\\b["}},
                      StatementCase{"escape_fourth_digit_is_text", "vx(\\0331)", {"v|x|!1"}},
                      StatementCase{"escape_two_digits_then_paren_ends", "vx(\\41)", {"v|x|)"}},
                      StatementCase{"escape_two_digits_then_escape", "vx(a\\65\\066)", {"v|x|aAB"}},
                      StatementCase{"escape_low_eight_bits", "vx(\\321)", {"v|x|A"}},
                      StatementCase{"escaped_outer_spaces_removed", "vx( \\032a b\\032\\032 )", {"v|x|a b"}},
                      StatementCase{"empty_value_runs_on", "vx()\nvy(2)", {"v|x|vy(2"}},
                      StatementCase{"object_arguments_in_order", "oL( x[1.0/2.0] y[3/4] )", {"o|L||x[1.0/2.0]|y[3/4]"}},
                      StatementCase{"object_label", "oContour[boundary]( nco[3] )", {"o|Contour|boundary|nco[3]"}},
                      StatementCase{"label_blanks_dropped", "oX[a b]()", {"o|X|ab"}},
                      StatementCase{"empty_label", "oX[]()", {"o|X|"}}, StatementCase{"no_arguments", "oX()", {"o|X|"}},
                      StatementCase{"empty_value_is_null", "oX( a[] b[  ] )", {"o|X||a[]|b[]"}},
                      StatementCase{"value_blanks_trimmed_backslash_plain", "oX( a[  1 2\\ \t] )", {"o|X||a[1 2\\]"}},
                      StatementCase{"t_keeps_its_blanks", "oX( t[  two words ] )", {"o|X||t[  two words ]"}},
                      StatementCase{"t_empty_is_null", "oX( t[] )", {"o|X||t[]"}},
                      StatementCase{"blocks", "{ oA() }", {"{||", "o|A|", "}||"}},
                      StatementCase{"parts_apart_with_comments",
                                    "; head\noX ; c\n [l] ; c\n ( ; c\n a ; c\n [1] ; c\n ) ; tail",
                                    {"o|X|l|a[1]"}},
                      StatementCase{"argument_name_then_comment_on_next_line", "oX( a ;c\n[1] )", {"o|X||a[1]"}},
                      StatementCase{"name_then_line_end", "oX\n( a[1] )\nvy\n(2)", {"o|X||a[1]", "v|y|2"}},
                      StatementCase{"method_text_kept_whole", "m do( some text )", {"m|do||[ some text ]"}},
                      StatementCase{"method_text_drops_cr", "mdo[l](a\r\n b\r)", {"m|do|l|[a\n b]"}},
                      StatementCase{"method_text_leading_paren_skipped", "mdo()x)", {"m|do||[x]"}},
                      StatementCase{"method_text_ends_with_input", "mdo( ab", {"m|do||[ ab]"}},
                      StatementCase{"variable_value_ends_with_input", "vx(12", {"v|x|12"}},
                      StatementCase{"ctrl_z_between_statements", "oA()\x1aoB()", {"o|A|"}},
                      StatementCase{"comment_at_end_without_line_end", "oA() ; end", {"o|A|"}},
                      StatementCase{"crlf_between_statements", "oA()\r\n\r\n\toB()\r\n", {"o|A|", "o|B|"}},
                      // One record read again and again keeps its buffers: nothing of a longer
                      // statement may show through in a shorter one.
                      StatementCase{"record_reused_across_shapes",
                                    "oPoint[12]( x[1.2345678901234567] yy[-2.5e-300] t[ a long text of words ] )\n"
                                    "oP[3]( z[4] )\nmdo[l]( text )\nvname(value)\noQ()\noR( a[1] b[22] )",
                                    {"o|Point|12|x[1.2345678901234567]|yy[-2.5e-300]|t[ a long text of words ]",
                                     "o|P|3|z[4]", "m|do|l|[ text ]", "v|name|value", "o|Q|", "o|R||a[1]|b[22]"}}),
    [](const ::testing::TestParamInfo<StatementCase>& p) { return std::string(p.param.what); });

// ---- errors ----

struct ErrorCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> before;  // statements delivered before the error
  int code;
  // offset is the byte position of the fault from the start of the input; text holds the bytes
  // found there, or is empty when the input ended.
  long offset;
  std::string text;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.what; }

class TqdErrors : public ::testing::TestWithParam<ErrorCase> {};

struct SeenError {
  int calls = 0;
  int code = 0;
  std::string text;
  // -2 marks a callback that never ran.
  long offset = -2;
};
// A plain function pointer cannot capture, so the callback writes to this variable, which each
// case resets first.
thread_local SeenError seen;
void recordError(int code, const char* text, long offset) {
  ++seen.calls;
  seen.code = code;
  seen.text = text;
  seen.offset = offset;
}

TEST_P(TqdErrors, ReportsTheFaultAfterTheGoodStatements) {
  const ErrorCase& c = GetParam();
  TqdTestFile file(c.bytes);
  seen = SeenError{};
  TqdErrorCallback previous = tqdSetErrorCallback(recordError);
  testing::TokenRun run = tokenizeAll(file.stream);
  // The previous callback is put back so later tests report as before.
  tqdSetErrorCallback(previous);
  EXPECT_EQ(run.statements, c.before);
  EXPECT_EQ(run.last, -1);
  EXPECT_EQ(tqdLastError().code, c.code);
  EXPECT_EQ(tqdLastError().offset, c.offset);
  EXPECT_EQ(tqdLastError().text, c.text);
  // tokenizeAll stops at the first -1, so the callback must have run exactly once.
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.code, c.code);
  EXPECT_EQ(seen.offset, c.offset);
  EXPECT_EQ(seen.text, c.text.c_str()) << "the callback gets a C text";
}

// Code 2 is a ';' where a name starts or right after an argument name ('a;c' fails where 'a ;c'
// reads). Code 11 is a byte not allowed where it stands, at its own offset, as with x at 7 in
// "oA()\n  x()". Code 1 is input ending inside a statement, at the input's length, and a Ctrl-Z
// inside a statement counts as that end at its own offset.
INSTANTIATE_TEST_SUITE_P(
    Table, TqdErrors,
    ::testing::Values(ErrorCase{"comment_before_object_name", "o;c\nX()", {}, 2, 1, ";"},
                      ErrorCase{"comment_after_argument_name", "oA() oX( a;c\n[1] )", {"o|A|"}, 2, 10, ";"},
                      ErrorCase{"comment_before_method_name", "m ;c\ndo(x)", {}, 2, 2, ";"},
                      ErrorCase{"bad_statement_letter", "oA()\n  x()", {"o|A|"}, 11, 7, "x"},
                      ErrorCase{"backquote_in_value", "oA(b[1])oX( a[`] )", {"o|A||b[1]"}, 11, 14, "`"},
                      ErrorCase{"bracket_where_name_begins", "oX( [1] )", {}, 11, 4, "["},
                      ErrorCase{"paren_before_object_name", "o(a[1])", {}, 11, 1, "("},
                      ErrorCase{"bracket_after_variable_name", "vx[1](2)", {}, 11, 2, "["},
                      ErrorCase{"high_byte_in_name", "oX\x80()", {}, 11, 2, "\x80"},
                      ErrorCase{"nul_byte_in_label", std::string("oX[a\0b]()", 9), {}, 11, 4, std::string(1, '\0')},
                      ErrorCase{"paren_in_method_text", "mdo( a(b) )", {}, 11, 6, "("},
                      ErrorCase{"second_word_after_name", "oX Y()", {}, 11, 3, "Y"},
                      ErrorCase{"argument_without_value", "oX( a b[1] )", {}, 11, 6, "b"},
                      ErrorCase{"end_inside_argument_list", "oA() oX( a[1]", {"o|A|"}, 1, 13, ""},
                      ErrorCase{"end_before_variable_value", "vx(  \n", {}, 1, 6, ""},
                      ErrorCase{"end_before_method_text", "mdo()", {}, 1, 5, ""},
                      ErrorCase{"end_inside_comment_in_statement", "oX( ; comment", {}, 1, 13, ""},
                      ErrorCase{"ctrl_z_inside_statement", "oX( a[1]\x1a b[2] )", {}, 1, 8, ""},
                      ErrorCase{"end_after_statement_letter", "o", {}, 1, 1, ""}),
    [](const ::testing::TestParamInfo<ErrorCase>& p) { return std::string(p.param.what); });

TEST(TqdTokenize, LastErrorClearsOnTheNextCall) {
  TqdTestFile bad("oX(");
  TqdStatement s;
  ASSERT_EQ(tqdTokenize(bad.stream, &s), -1);
  // A failed read clears the record instead of leaving the partial statement, and the next
  // successful read sets the error code back to 0; a null stream or record gives 0.
  EXPECT_EQ(s.kind, 0) << "the partial statement is dropped";
  EXPECT_TRUE(s.name.empty());
  TqdTestFile good("oY()");
  ASSERT_EQ(tqdTokenize(good.stream, &s), 1);
  EXPECT_EQ(tqdLastError().code, 0);
  EXPECT_EQ(tqdTokenize(nullptr, &s), 0);
  EXPECT_EQ(tqdTokenize(good.stream, nullptr), 0);
}

// ---- method trace ----

TEST(TqdTokenize, TracesMethodNamesSetOffByBlanks) {
  testing::ScratchDir dir;
  testing::WorkingDirectory cwd(dir.path);
  // Only method statements with a blank, tab, line end or comment right before or after the name
  // add a " methode = 'name'" line to TRQ.TXT. "mdo( x )", "mgo[l] (x)" (blank after the label)
  // and the object "oo (x[1])" add none.
  TqdTestFile file("m do( x )\nmdo( x )\nmgo (x)\nmgo[l] (x)\nmtab\t[l](x)\nmnl\n(x)\nmsc;c\n(x)\noo (x[1])");
  testing::TokenRun run = tokenizeAll(file.stream);
  ASSERT_EQ(run.statements.size(), 8u);
  std::ifstream trace(dir.path / "TRQ.TXT", std::ios::binary);
  std::stringstream text;
  text << trace.rdbuf();
  EXPECT_EQ(text.str(), " methode = 'do'\n methode = 'go'\n methode = 'tab'\n methode = 'nl'\n methode = 'sc'\n");
}

// ---- long method texts ----

std::string methodText(std::size_t n) {
  std::string text;
  // A line end every 61st byte makes the text span many lines.
  for (std::size_t i = 0; i < n; ++i) text.push_back(i % 61 == 60 ? '\n' : static_cast<char>('a' + i % 26));
  return text;
}

TEST(TqdTokenize, HoldsMethodTextsUpToTheLimit) {
  testing::ScratchDir dir;
  testing::WorkingDirectory cwd(dir.path);
  std::string text = methodText(kTqdMaxMethodText);
  TqdTestFile file("mlong(" + text + ")\noA()");
  TqdStatement s;
  ASSERT_EQ(tqdTokenize(file.stream, &s), 1);
  ASSERT_EQ(s.arguments.size(), 1u);
  // A text of exactly the limit still comes whole as the single argument, with no stream and both
  // offsets -1.
  EXPECT_EQ(s.arguments[0].value, text);
  EXPECT_EQ(s.stream, nullptr);
  EXPECT_EQ(s.textStart, -1);
  EXPECT_EQ(s.textEnd, -1);
}

class TqdLongText : public ::testing::TestWithParam<std::size_t> {};

TEST_P(TqdLongText, LeavesTheTextInTheStream) {
  testing::ScratchDir dir;
  testing::WorkingDirectory cwd(dir.path);
  const std::string text = methodText(GetParam());
  const std::string head = "oA()\nmlong[x] (";
  TqdTestFile file(head + text + ") oB()");
  TqdStatement s;
  ASSERT_EQ(tqdTokenize(file.stream, &s), 1);
  // The first call reads oA(); the second gives the method.
  ASSERT_EQ(tqdTokenize(file.stream, &s), 1);
  EXPECT_EQ(s.kind, 'm');
  EXPECT_EQ(s.name, "long");
  EXPECT_EQ(s.label, "x");
  EXPECT_TRUE(s.arguments.empty());
  EXPECT_EQ(s.stream, file.stream);
  // textStart is the byte right after '(', which is head.size(); textEnd - textStart covers the
  // text and its closing paren.
  EXPECT_EQ(s.textStart, static_cast<long>(head.size()));
  // Read the place back through a stream of its own.
  std::ifstream check(file.path, std::ios::binary);
  check.seekg(s.textStart);
  std::string between(static_cast<std::size_t>(s.textEnd - s.textStart), '\0');
  check.read(between.data(), static_cast<std::streamsize>(between.size()));
  EXPECT_EQ(between, text + ")");
  // The comma reads the next statement into s before render sees it.
  EXPECT_EQ(render((tqdTokenize(file.stream, &s), s)), "o|B|") << "the stream stands behind the text";
}

// Just over the limit, and well beyond it.
INSTANTIATE_TEST_SUITE_P(Lengths, TqdLongText, ::testing::Values(kTqdMaxMethodText + 1, 5000, 20000),
                         [](const ::testing::TestParamInfo<std::size_t>& p) {
                           return "chars_" + std::to_string(p.param);
                         });

TEST(TqdTokenize, ChecksTheRestOfALongText) {
  testing::ScratchDir dir;
  testing::WorkingDirectory cwd(dir.path);
  std::string text = methodText(5000);
  text[4800] = '`';
  TqdTestFile file("mlong(" + text + ")");
  TqdStatement s;
  // The part past the limit is still checked: the backquote gives kTqdErrorCharacter at 6 + 4800,
  // where 6 is the length of "mlong(".
  EXPECT_EQ(tqdTokenize(file.stream, &s), -1);
  EXPECT_EQ(tqdLastError().code, kTqdErrorCharacter);
  EXPECT_EQ(tqdLastError().offset, 6 + 4800);
}

// ---- hostile input ----

// Syntax characters are common so that the random strings reach deep into the states.
std::string randomBytes(std::mt19937& rng, std::size_t n) {
  static const std::string kSyntax = "omv{}()[];\\ \t\r\n\x1a`tx0123ab";
  std::string out;
  // One byte in four is any value; the others come from kSyntax.
  std::uniform_int_distribution<int> pick(0, 3);
  std::uniform_int_distribution<int> any(0, 255);
  std::uniform_int_distribution<std::size_t> syntax(0, kSyntax.size() - 1);
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(pick(rng) == 0 ? static_cast<char>(any(rng)) : kSyntax[syntax(rng)]);
  return out;
}

TEST(TqdTokenize, SurvivesRandomBytes) {
  testing::ScratchDir dir;
  testing::WorkingDirectory cwd(dir.path);
  const unsigned seed = 20261214;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> length(0, 300);
  for (int round = 0; round < 3000; ++round) {
    testing::MemoryStream file(randomBytes(rng, length(rng)));
    ASSERT_NE(file.stream, nullptr);
    testing::TokenRun run = tokenizeAll(file.stream);
    // A last result of 1 here would mean tokenizeAll's guard of 100000 statements ran out, not
    // that the input ended.
    ASSERT_NE(run.last, 1) << "seed " << seed << " round " << round;
    if (run.last < 0) {
      const TqdError& e = tqdLastError();
      // A fault must carry one of the three codes seen in the error table.
      EXPECT_TRUE(e.code == 1 || e.code == 2 || e.code == 11) << "seed " << seed << " round " << round;
    }
    // The header check over the same kind of bytes, behind a valid title now and then.
    testing::MemoryStream header((round % 2 ? kTitle + "\ntQD-Version: " : "") + randomBytes(rng, length(rng)));
    TqdFileHeader h;
    tqdCheckHeader(header.stream, &h);
  }
}

TEST(TqdTokenize, TruncatedFileKeepsTheStatementsBeforeTheCut) {
  testing::ScratchDir dir;
  testing::WorkingDirectory cwd(dir.path);
  const std::string full =
      "vprecision(8)\n\noBsplSrf\n(\n  order[4/4]\n  t[ a b ]\n)\n{\n  oKnots[U]( nco[8] )\n  {\n"
      "    vknot(0.000000)\n  }\n  mnote( some text ; here )\n}\n";
  TqdTestFile whole(full);
  testing::TokenRun all = tokenizeAll(whole.stream);
  ASSERT_EQ(all.last, 0);
  // Every prefix is tried, from empty up to the whole input, and each is compared with the
  // statements of the whole.
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    testing::MemoryStream part(full.substr(0, cut));
    testing::TokenRun run = tokenizeAll(part.stream);
    ASSERT_LE(run.statements.size(), all.statements.size()) << "cut " << cut;
    // The last statement may end early with the input (a value or a method text); all before it are whole.
    for (std::size_t i = 0; i + 1 < run.statements.size(); ++i)
      EXPECT_EQ(run.statements[i], all.statements[i]) << "cut " << cut;
  }
}

}  // namespace
}  // namespace kx
