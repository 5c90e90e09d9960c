#include "model/tqd_tokenizer.h"

#include <array>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "platform/platform.h"

namespace kx {
namespace {

// Byte 26 ends the input like the physical end of the file.
constexpr int kCtrlZ = 26;

using ClassTable = std::array<bool, 256>;

constexpr ClassTable nameCharacters() {
  ClassTable t{};
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = true;
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = true;
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = true;
  for (char c : {'#', '$', '%', '&', '-', '@', '_'}) t[static_cast<unsigned char>(c)] = true;
  return t;
}

constexpr ClassTable valueCharacters() {
  ClassTable t{};
  for (int c = '!'; c <= '~'; ++c) t[static_cast<std::size_t>(c)] = c != '[' && c != ']' && c != '`';
  return t;
}

constexpr ClassTable textCharacters() {
  ClassTable t{};
  t['\t'] = true;
  for (int c = ' '; c <= '~'; ++c) t[static_cast<std::size_t>(c)] = c != '(' && c != ')' && c != '`';
  return t;
}

constexpr ClassTable kNameChars = nameCharacters();
constexpr ClassTable kValueChars = valueCharacters();
constexpr ClassTable kTextChars = textCharacters();

// c is a byte (0..255) or EOF.
bool inClass(const ClassTable& table, int c) { return c >= 0 && table[static_cast<std::size_t>(c)]; }
bool isBlank(int c) { return c == ' ' || c == '\t'; }
bool isLineEnd(int c) { return c == '\n' || c == '\r'; }
bool isSpace(int c) { return isBlank(c) || isLineEnd(c); }

// One character of the stream, read under the caller's StreamReadLock; byte 26 is put back so that
// it keeps ending the input for every later read.
int readChar(std::FILE* stream) {
  int c = platform::streamGetcLocked(stream);
  if (c == kCtrlZ) {
    std::ungetc(c, stream);
    return EOF;
  }
  return c;
}

void trimTrailing(std::string& s, bool tabs) {
  std::size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || (tabs && s[n - 1] == '\t'))) --n;
  s.resize(n);
}

// ---- header ----

enum class LineRead { kLine, kEnd, kTooLong };

// One header line: blanks and tabs at its start and empty lines before it are skipped.
LineRead readHeaderLine(std::FILE* stream, std::string& line) {
  line.clear();
  int c;
  do {
    c = readChar(stream);
  } while (isSpace(c));
  if (c == EOF) return LineRead::kEnd;
  while (c != EOF && !isLineEnd(c)) {
    if (line.size() == kTqdMaxHeaderLine) return LineRead::kTooLong;
    line.push_back(static_cast<char>(c));
    c = readChar(stream);
  }
  trimTrailing(line, true);
  return LineRead::kLine;
}

// A decimal number as "%d" reads it (leading white space, optional sign), saturated instead of overflowing.
bool scanInt(const char*& p, long long& out) {
  while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f') ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return false;
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) v = v > LLONG_MAX / 20 ? LLONG_MAX / 20 : v * 10 + (*p - '0');
  out = negative ? -v : v;
  return true;
}

std::uint16_t toVersionField(long long v) {
  return static_cast<std::uint16_t>(v < 0 ? 0 : v > UINT16_MAX ? UINT16_MAX : v);
}

struct HeaderReader {
  std::FILE* stream;
  TqdFileHeader* header;
  std::string line;
  bool versionOk = true;
};

// Each state reads one line; false rejects the header, `done` accepts it early.
using HeaderState = bool (*)(HeaderReader& r, bool& done);

bool headerTitle(HeaderReader& r, bool&) {
  return readHeaderLine(r.stream, r.line) == LineRead::kLine && r.line == kTqdTitleLine;
}

bool headerVersion(HeaderReader& r, bool&) {
  static constexpr char kTag[] = "tQD-Version:";
  if (readHeaderLine(r.stream, r.line) != LineRead::kLine) return false;
  if (r.line.compare(0, sizeof kTag - 1, kTag) != 0) return false;
  const char* p = r.line.c_str() + sizeof kTag - 1;
  long long major = 0, minor = 0;
  if (scanInt(p, major) && *p == '.' && scanInt(++p, minor)) {
    // Judged on the numbers as written: 65537.0 must not pass as 1.0.
    r.versionOk = major == 0 || (major == 1 && minor == 0);
    r.header->majorVersion = toVersionField(major);
    r.header->minorVersion = toVersionField(minor);
  }
  return true;
}

bool headerKind(HeaderReader& r, bool&) {
  if (readHeaderLine(r.stream, r.line) != LineRead::kLine) return false;
  r.header->fileKind = r.line;
  return true;
}

bool headerWriter(HeaderReader& r, bool& done) {
  LineRead got = readHeaderLine(r.stream, r.line);
  if (got == LineRead::kEnd) done = true;  // a file may end in place of the fourth line
  if (got != LineRead::kLine) return got == LineRead::kEnd;
  r.header->writerLine = r.line;
  return true;
}

constexpr std::array<HeaderState, 4> tqdHeaderStates = {headerTitle, headerVersion, headerKind, headerWriter};

// ---- tokenizer ----

// Working state of one tqdTokenize call; it owns the partial statement until it is complete.
struct Tokenizer {
  explicit Tokenizer(std::FILE* s) : stream(s) {}
  std::FILE* stream;
  int pending = -2;    // a character read by one state for the next one (-2: none)
  int savedState = 1;  // where a comment returns to
  bool traceMethod = false;
  bool longText = false;
  long textBytes = 0;  // bytes read since a method's '(' (line ends and dropped CRs included)
  long textStart = -1;
  long textEnd = -1;
  int result = 0;  // 1 statement, 0 end of input, -1 error
  int kind = 0;
  std::string name, label, argName, value;
  std::vector<TqdArg> arguments;  // the first `used` hold this statement's; the rest are spare buffers
  std::size_t used = 0;
  TqdError error;

  int get() {
    if (pending != -2) return std::exchange(pending, -2);
    return readChar(stream);
  }
  // Position just behind the last character read, -1 when the stream cannot tell.
  long position() const {
    long p = std::ftell(stream);
    return p < 0 ? -1 : p;
  }
  int fail(int code, int c) {
    error.code = code;
    if (code == kTqdErrorCharacter) error.text.assign(1, static_cast<char>(c));
    if (code == kTqdErrorComment) error.text.assign(1, ';');
    long p = position();
    error.offset = p < 0 ? -1 : c == EOF ? p : p - 1;
    return 0;
  }
  // Stores the argument and leaves name and text empty. Files hold millions of statements of the
  // same shape: the argument slots and their strings of the caller's last statement are reused.
  void addArgument(std::string& argumentName, std::string& text) {
    if (used == arguments.size()) arguments.emplace_back();
    TqdArg& slot = arguments[used++];
    slot.name.swap(argumentName);
    slot.value.swap(text);
    argumentName.clear();
    text.clear();
  }
  int comment(int back) {
    savedState = back;
    return 2;
  }
};

constexpr int kStop = -1;

int stateError(Tokenizer& t) {
  t.result = -1;
  return kStop;
}

int stateStart(Tokenizer& t) {
  for (;;) {
    int c = t.get();
    if (isSpace(c)) continue;
    switch (c) {
      case EOF:
        t.result = 0;
        return kStop;
      case ';':
        return t.comment(1);
      case 'o':
        t.kind = 'o';
        return 6;
      case 'm':
        t.kind = 'm';
        return 14;
      case 'v':
        t.kind = 'v';
        return 3;
      case '{':
      case '}':
        t.kind = c;
        return 20;
      default:
        return t.fail(kTqdErrorCharacter, c);
    }
  }
}

int stateComment(Tokenizer& t) {
  for (;;) {
    int c = t.get();
    if (isLineEnd(c)) return t.savedState;
    if (c == EOF) {
      if (t.savedState != 1) return t.fail(kTqdErrorEndOfInput, c);
      t.result = 0;
      return kStop;
    }
  }
}

// What may end the name of a statement and where it leads (0: not allowed).
struct NameExits {
  int blank;    // a blank, tab or line end
  int comment;  // ';' (a comment, then this state)
  int paren;    // '('
  int bracket;  // '['
};

void writeMethodTrace(const std::string& name) {
  // Debug trace of the method statements read; skipped when the file cannot be opened.
  if (std::FILE* f = std::fopen("TRQ.TXT", "a")) {
    std::fprintf(f, " methode = '%s'\n", name.c_str());
    std::fclose(f);
  }
}

int readName(Tokenizer& t, const NameExits& exits) {
  for (;;) {
    int c = t.get();
    if (inClass(kNameChars, c)) {
      t.name.push_back(static_cast<char>(c));
      continue;
    }
    if (c == EOF) return t.fail(kTqdErrorEndOfInput, c);
    int next = 0;
    if (isSpace(c)) {
      if (t.kind == 'm') t.traceMethod = true;
      if (t.name.empty()) continue;
      next = exits.blank;
    } else if (c == ';') {
      if (t.name.empty()) return t.fail(kTqdErrorComment, c);
      if (t.kind == 'm') t.traceMethod = true;
      next = t.comment(exits.comment);
    } else if (c == '(' && !t.name.empty()) {
      next = exits.paren;
    } else if (c == '[' && !t.name.empty() && exits.bracket) {
      next = exits.bracket;
    } else {
      return t.fail(kTqdErrorCharacter, c);
    }
    if (t.traceMethod) writeMethodTrace(t.name);
    return next;
  }
}

// Between the parts of a statement: blanks, line ends and comments; then one of two characters.
int skipTo(Tokenizer& t, int self, int c1, int next1, int c2, int next2) {
  for (;;) {
    int c = t.get();
    if (isSpace(c)) continue;
    if (c == c1) return next1;
    if (c2 && c == c2) return next2;
    if (c == ';') return t.comment(self);
    return t.fail(c == EOF ? kTqdErrorEndOfInput : kTqdErrorCharacter, c);
  }
}

// Blanks and tabs inside a label are dropped; ']' or a line end ends it.
int readLabel(Tokenizer& t, int next) {
  for (;;) {
    int c = t.get();
    if (inClass(kNameChars, c))
      t.label.push_back(static_cast<char>(c));
    else if (c == ']' || isLineEnd(c))
      return next;
    else if (!isBlank(c))
      return t.fail(c == EOF ? kTqdErrorEndOfInput : kTqdErrorCharacter, c);
  }
}

int stateVarName(Tokenizer& t) { return readName(t, {4, 4, 5, 0}); }
int stateAfterVarName(Tokenizer& t) { return skipTo(t, 4, '(', 5, 0, 0); }

// Variable value, with '\' escapes; never empty: a ')' before its first character is passed over.
int stateVarValue(Tokenizer& t) {
  bool begun = false;
  for (;;) {
    int c = t.get();
    if (c == EOF) {
      if (!begun) return t.fail(kTqdErrorEndOfInput, c);
      break;
    }
    if (!begun && (isSpace(c) || c == ')')) continue;
    if (c == ')' || isLineEnd(c)) break;
    if (c == '\\') {
      begun = true;
      int e = t.get();
      if (e >= '0' && e <= '9') {
        // Up to three decimal digits; a shorter run is converted when the next character arrives.
        int code = e - '0';
        for (int digits = 1; digits < 3; ++digits) {
          e = t.get();
          if (e < '0' || e > '9') {
            t.pending = e;
            break;
          }
          code = code * 10 + (e - '0');
        }
        t.value.push_back(static_cast<char>(code & 0xFF));
      } else if (e != EOF) {
        t.value.push_back(static_cast<char>(e));
      } else {
        t.pending = e;
      }
      continue;
    }
    if (!isBlank(c) && !inClass(kValueChars, c)) return t.fail(kTqdErrorCharacter, c);
    t.value.push_back(static_cast<char>(c));
    begun = true;
  }
  std::size_t lead = t.value.find_first_not_of(' ');
  t.value.erase(0, lead == std::string::npos ? t.value.size() : lead);
  trimTrailing(t.value, true);
  t.label = std::move(t.value);
  t.value.clear();
  return 20;
}

int stateObjectName(Tokenizer& t) { return readName(t, {7, 7, 10, 8}); }
int stateAfterObjectName(Tokenizer& t) { return skipTo(t, 7, '(', 10, '[', 8); }
int stateObjectLabel(Tokenizer& t) { return readLabel(t, 9); }
int stateAfterObjectLabel(Tokenizer& t) { return skipTo(t, 9, '(', 10, 0, 0); }

int stateArgumentList(Tokenizer& t) {
  for (;;) {
    int c = t.get();
    if (isSpace(c)) continue;
    if (c == ')') return 20;
    if (c == ';') return t.comment(10);
    if (c == EOF) return t.fail(kTqdErrorEndOfInput, c);
    if (c == '(' || c == '[' || c == ']') return t.fail(kTqdErrorCharacter, c);
    t.pending = c;
    return 11;
  }
}

int stateArgumentName(Tokenizer& t) {
  for (;;) {
    int c = t.get();
    if (inClass(kNameChars, c))
      t.argName.push_back(static_cast<char>(c));
    else if (c == '[')
      return 13;
    else if (isSpace(c))
      return 12;
    else if (c == ';')
      return t.fail(kTqdErrorComment, c);
    else
      return t.fail(c == EOF ? kTqdErrorEndOfInput : kTqdErrorCharacter, c);
  }
}

int stateAfterArgumentName(Tokenizer& t) { return skipTo(t, 12, '[', 13, 0, 0); }

int stateArgumentValue(Tokenizer& t) {
  // The "t" argument holds text as written: its blanks are kept and any line end ends it.
  const bool verbatim = t.argName == "t";
  bool begun = false;
  for (;;) {
    int c = t.get();
    if (c == ']' || (isLineEnd(c) && (verbatim || begun))) break;
    if (c == EOF) return t.fail(kTqdErrorEndOfInput, c);
    if (isSpace(c)) {
      if (verbatim || begun) t.value.push_back(static_cast<char>(c));
      continue;
    }
    if (!inClass(kValueChars, c)) return t.fail(kTqdErrorCharacter, c);
    t.value.push_back(static_cast<char>(c));
    begun = true;
  }
  if (!verbatim) trimTrailing(t.value, true);
  t.addArgument(t.argName, t.value);
  return 10;
}

int stateMethodName(Tokenizer& t) { return readName(t, {15, 15, 18, 16}); }
int stateAfterMethodName(Tokenizer& t) { return skipTo(t, 15, '(', 18, '[', 16); }
int stateMethodLabel(Tokenizer& t) { return readLabel(t, 17); }
int stateAfterMethodLabel(Tokenizer& t) { return skipTo(t, 17, '(', 18, 0, 0); }

int stateMethodText(Tokenizer& t) {
  bool begun = false;
  t.textBytes = 0;
  for (;;) {
    int c = t.get();
    if (c == EOF) {
      if (!begun) return t.fail(kTqdErrorEndOfInput, c);
      break;
    }
    ++t.textBytes;
    if (c == ')') {
      if (begun) break;
      continue;
    }
    if (c == '\r') continue;
    if (c != '\n' && !inClass(kTextChars, c)) return t.fail(kTqdErrorCharacter, c);
    if (t.value.size() == kTqdMaxMethodText) {
      // Too long to hold: the handler reads it from the stream.
      long p = t.position();
      t.textStart = p < 0 ? -1 : p - t.textBytes;
      t.value.clear();
      t.value.shrink_to_fit();
      return 19;
    }
    t.value.push_back(static_cast<char>(c));
    begun = true;
  }
  std::string noName;
  t.addArgument(noName, t.value);
  return 20;
}

int stateLongText(Tokenizer& t) {
  for (;;) {
    int c = t.get();
    if (c == ')' || c == EOF) break;
    if (!isSpace(c) && !inClass(kTextChars, c)) return t.fail(kTqdErrorCharacter, c);
  }
  t.longText = true;
  t.textEnd = t.textStart < 0 ? -1 : t.position();
  return 20;
}

int stateComplete(Tokenizer& t) {
  t.result = 1;
  return kStop;
}

using TokenState = int (*)(Tokenizer&);

constexpr std::array<TokenState, 21> tqdTokenStates = {
    stateError,           stateStart,        stateComment,           stateVarName,       stateAfterVarName,
    stateVarValue,        stateObjectName,   stateAfterObjectName,   stateObjectLabel,   stateAfterObjectLabel,
    stateArgumentList,    stateArgumentName, stateAfterArgumentName, stateArgumentValue, stateMethodName,
    stateAfterMethodName, stateMethodLabel,  stateAfterMethodLabel,  stateMethodText,    stateLongText,
    stateComplete};

// Per thread: the last error outlives the call so that tqdLastError can read it.
struct TokenizerErrorState {
  TqdError last;
  TqdErrorCallback callback = nullptr;
};

TokenizerErrorState& errorState() {
  thread_local TokenizerErrorState s;
  return s;
}

}  // namespace

int tqdCheckHeader(std::FILE* stream, TqdFileHeader* header) {
  if (!stream || !header) return 0;
  *header = TqdFileHeader{};
  platform::StreamReadLock lock(stream);
  try {
    HeaderReader reader{stream, header, {}};
    for (HeaderState state : tqdHeaderStates) {
      bool done = false;
      if (!state(reader, done)) return 0;
      if (done) break;
    }
    return !header->fileKind.empty() && reader.versionOk ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

const TqdError& tqdLastError() { return errorState().last; }

TqdErrorCallback tqdSetErrorCallback(TqdErrorCallback callback) {
  return std::exchange(errorState().callback, callback);
}

int tqdTokenize(std::FILE* stream, TqdStatement* statement) {
  TokenizerErrorState& errors = errorState();
  errors.last = TqdError{};
  if (!stream || !statement) return kTqdInputEnd;
  platform::StreamReadLock lock(stream);
  Tokenizer t(stream);
  // The statement's buffers are lent to the tokenizer, so that a caller reading statement after
  // statement into one record allocates next to nothing.
  t.name.swap(statement->name);
  t.label.swap(statement->label);
  t.arguments.swap(statement->arguments);
  t.name.clear();
  t.label.clear();
  *statement = TqdStatement{};
  try {
    for (int state = 1; state != kStop;) state = tqdTokenStates[static_cast<std::size_t>(state)](t);
  } catch (const std::bad_alloc&) {
    t.result = -1;
    t.error = TqdError{};
    t.error.code = kTqdErrorNoMemory;
    t.error.offset = t.position();
  }
  if (t.result < 0) {
    errors.last = std::move(t.error);
    if (errors.callback) errors.callback(errors.last.code, errors.last.text.c_str(), errors.last.offset);
    return kTqdSyntaxError;
  }
  if (t.result == 0) return kTqdInputEnd;
  statement->kind = t.kind;
  statement->name = std::move(t.name);
  statement->label = std::move(t.label);
  t.arguments.resize(t.used);
  statement->arguments = std::move(t.arguments);
  if (t.longText) {
    statement->stream = stream;
    statement->textStart = t.textStart;
    statement->textEnd = t.textEnd;
  }
  return kTqdStatementRead;
}

}  // namespace kx
