#include "cycle/definition_file.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "model/tqd_file.h"
#include "platform/platform.h"

namespace kx {

namespace {

constexpr int kEnd = -1;  // end of file or byte 26
constexpr int kFileEndByte = 26;

bool isBlank(int c) { return c == ' ' || c == '\t'; }
bool isEol(int c) { return c == '\n' || c == '\r'; }

// Reads one entry after another. Byte 26 ends the file for good, even when bytes follow.
class DefinitionReader {
 public:
  explicit DefinitionReader(std::FILE* file) : file_(file) {}

  // True with a name and a value; false when there is no further entry.
  bool readEntry(std::string& name, std::string& value);
  bool readError() const { return readError_; }

 private:
  enum State {
    kStart,
    kName,
    kQuotedName,
    kAfterName,
    kAfterColon,
    kBeforeValue,
    kValue,
    kQuotedValue,
    kAfterValue,
    kComment,
    kContinuation,
    kEntryEnd,
    kError
  };

  int next() {
    if (ended_) return kEnd;
    int c = std::getc(file_);
    if (c == EOF || c == kFileEndByte) {
      if (c == EOF && std::ferror(file_)) readError_ = true;
      ended_ = true;
      return kEnd;
    }
    return c;
  }

  // False once the text is too long to be a sensible entry.
  bool append(std::string& s, int c) {
    if (s.size() >= kMaxDefinitionText) {
      tooLong_ = true;
      return false;
    }
    s.push_back(static_cast<char>(c));
    return true;
  }

  std::FILE* file_;
  bool ended_ = false;
  bool readError_ = false;
  bool tooLong_ = false;
};

bool DefinitionReader::readEntry(std::string& name, std::string& value) {
  name.clear();
  value.clear();
  if (tooLong_) return false;
  bool continuation = false;
  State state = kStart;
  int c = 0;  // the last character read
  auto endOfValue = [&]() {
    if (continuation) {
      continuation = false;
      return kContinuation;
    }
    return kEntryEnd;
  };
  for (;;) {
    switch (state) {
      case kStart:
        c = next();
        if (isBlank(c) || isEol(c)) break;
        if (c == kEnd)
          state = kError;
        else if (c == '"')
          state = kQuotedName;
        else if (c == ';')
          state = kComment;
        else if (append(name, c))
          state = kName;
        else
          return false;
        break;
      case kName:
        c = next();
        if (isBlank(c))
          state = kAfterName;
        else if (c == ':')
          state = kAfterColon;
        else if (isEol(c) || c == kEnd)
          state = kError;
        else if (!append(name, c))
          return false;
        break;
      case kQuotedName:
        c = next();
        if (c == '"')
          state = kAfterName;
        else if (isEol(c) || c == kEnd)
          state = kError;
        else if (!append(name, c))
          return false;
        break;
      case kAfterName:
        c = next();
        if (isBlank(c)) break;
        state = c == ':' ? kAfterColon : kError;
        break;
      case kAfterColon:
        c = next();
        state = c == '=' ? kBeforeValue : kError;
        break;
      case kBeforeValue:
        c = next();
        if (isBlank(c)) break;
        if (c == '"')
          state = kQuotedValue;
        else if (isEol(c) || c == kEnd)
          state = kError;
        else if (append(value, c))
          state = kValue;
        else
          return false;
        break;
      case kValue:
        c = next();
        // The character that ends an unquoted value is eaten: "x>" does not continue.
        if (isBlank(c) || c == ';' || c == '>')
          state = kAfterValue;
        else if (isEol(c) || c == kEnd)
          state = kEntryEnd;
        else if (!append(value, c))
          return false;
        break;
      case kQuotedValue:
        c = next();
        if (c == '"') {
          c = next();
          if (isEol(c) || c == kEnd) {
            state = endOfValue();
          } else {
            // The character after a closing quote is eaten, so ""x skips only its own line;
            // a ">" there still continues the value: "x">
            if (c == '>') continuation = true;
            state = kAfterValue;
          }
        } else if (c == '\\') {
          c = next();
          if (isEol(c) || c == kEnd) {
            state = endOfValue();
            break;
          }
          int e = c == 'b' ? '\b' : c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
          if (!append(value, e)) return false;
        } else if (isEol(c) || c == kEnd) {
          state = kEntryEnd;
        } else if (!append(value, c)) {
          return false;
        }
        break;
      case kAfterValue:
        c = next();
        if (isBlank(c)) break;
        if (c == '>')
          continuation = true;
        else if (c == ';')
          state = kComment;
        else if (isEol(c))
          state = endOfValue();
        else
          state = kError;
        break;
      case kComment:
        c = next();
        if (isEol(c))
          state = endOfValue();
        else if (c == kEnd)
          state = kEntryEnd;
        break;
      case kContinuation:
        c = next();
        if (isBlank(c) || isEol(c)) break;
        if (c == kEnd)
          state = kEntryEnd;
        else if (c == '"')
          state = kQuotedValue;
        else if (append(value, c))
          state = kValue;
        else
          return false;
        break;
      case kEntryEnd:
        if (c == kEnd || !value.empty()) return !name.empty() && !value.empty();
        // A line that ended before any value (an empty quoted value, a comment line): start over.
        name.clear();
        continuation = false;
        state = kStart;
        break;
      case kError:
        while (!isEol(c) && c != kEnd) c = next();
        return !name.empty() && !value.empty();
    }
  }
}

}  // namespace

std::FILE* definitionFileOpen(const char* fileName) {
  if (!fileName || !*fileName) return nullptr;
  if (std::strcmp(fileName, "| stdin") == 0) return stdin;
  if (fileName[0] == '|') return nullptr;
  std::string path;
  if (!tqdExpandFileName(fileName, path) || path.size() > kMaxFileName) return nullptr;
  return std::fopen(path.c_str(), "rb");
}

void definitionFileClose(std::FILE* file) { tqdCloseOwned(file); }

VariableList variableListLoad(VariableList list, const char* fileName, std::uint16_t flags, int* readOk) {
  if (readOk) *readOk = 0;
  std::FILE* file = definitionFileOpen(fileName);
  if (!file) return list;
  DefinitionReader reader(file);
  bool complete = true;
  try {
    std::string name, value;
    while (reader.readEntry(name, value)) {
      NameValuePair pair{stringDuplicate(name.c_str()), stringDuplicate(value.c_str())};
      if (!pair.name || !pair.value) {
        complete = false;
      } else if (*pair.name && *pair.value) {  // a NUL byte may leave a text empty: no entry
        list = variableListTake(list, &pair, flags);
        // The list takes at least the value: one left over means it ran out of memory.
        if (pair.value) complete = false;
      }
      // Whatever the list did not take.
      std::free(pair.name);
      std::free(pair.value);
    }
  } catch (const std::bad_alloc&) {
    complete = false;
  }
  definitionFileClose(file);
  if (readOk) *readOk = complete && !reader.readError() ? 1 : 0;
  return list;
}

}  // namespace kx
