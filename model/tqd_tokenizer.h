// Exchange-format (.tqd) reading: the four-line file header and the statement tokenizer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kx {

// Title line every exchange file starts with.
inline constexpr const char* kTqdTitleLine = "Karvelo Data Exchange File";
// Longest header line; a longer one rejects the header (the line buffer had a 16-bit size).
inline constexpr std::size_t kTqdMaxHeaderLine = 32751;
// Longest method text held in the statement; a longer one is left in the stream (see TqdStatement).
inline constexpr std::size_t kTqdMaxMethodText = 4351;

// Filled by tqdCheckHeader. An empty text stands for "not read".
struct TqdFileHeader {
  std::string fileKind;  // third line, for example "Geometry"
  std::uint16_t majorVersion = 0;
  std::uint16_t minorVersion = 0;
  std::string writerLine;  // fourth line
};

// One argument. An empty text stands for "none": the method text has no name, and an empty
// value in brackets gives no value.
struct TqdArg {
  std::string name;
  std::string value;
};

// One statement. Kind: 'o' object, 'm' method, 'v' variable, '{' or '}' block; 0 when empty.
struct TqdStatement {
  int kind = 0;
  std::string name;               // object, method or variable name
  std::string label;              // label of an object or method; the value of a variable; empty when none
  std::vector<TqdArg> arguments;  // in file order; a method's text is one argument without a name
  // Set only for a method whose text was too long to hold: the text lies in this stream from
  // textStart (just after '(') to textEnd (just after ')'), byte offsets as ftell gives them.
  // An offset is -1 when unset or when the stream cannot tell its position.
  std::FILE* stream = nullptr;
  long textStart = -1;
  long textEnd = -1;
};

// Reads the four header lines from the current position and leaves the stream just behind the
// fourth line's line end. 1 when the header is accepted (a third line was read and the version is
// 0.any or exactly 1.0), else 0. The header record is overwritten.
int tqdCheckHeader(std::FILE* stream, TqdFileHeader* header);

// Tokenizer error codes.
inline constexpr int kTqdErrorEndOfInput = 1;  // the input ends inside a statement
inline constexpr int kTqdErrorComment = 2;     // a comment where none may stand
inline constexpr int kTqdErrorCharacter = 11;  // a character that may not stand at this place
inline constexpr int kTqdErrorNoMemory = 91;

// The last error of tqdTokenize on this thread; code 0 when its last call did not fail.
struct TqdError {
  int code = 0;
  std::string text;  // the offending character for code 11, ";" for code 2, else empty
  long offset = -1;  // byte offset of the offending character, or of the end of the input
};
const TqdError& tqdLastError();

// Called on every tokenizer error of this thread with the code, the text and the offset.
using TqdErrorCallback = void (*)(int code, const char* text, long offset);
// Installs the callback for this thread (null removes it); returns the previous one.
TqdErrorCallback tqdSetErrorCallback(TqdErrorCallback callback);

// Reads the next statement into the record (cleared first). kTqdStatementRead, kTqdInputEnd at the
// end of the input (and for a null stream or record), kTqdSyntaxError on a syntax error or lack of memory: the
// error is then in tqdLastError and the stream stands just behind the offending character.
// Each method statement whose name is set off by a blank, tab, line end or ';' appends a line to
// "TRQ.TXT" in the working directory.
inline constexpr int kTqdStatementRead = 1;
inline constexpr int kTqdInputEnd = 0;
inline constexpr int kTqdSyntaxError = -1;
int tqdTokenize(std::FILE* stream, TqdStatement* statement);

}  // namespace kx
