#include "cycle/keyword_file.h"

#include <cstring>

namespace kx {

namespace {

constexpr int kFileEndByte = 26;

// The entry handed out by keywordFileReadEntry; written by each call, on the host's thread.
struct KeywordEntryBuffers {
  char key[kMaxKeywordKey + 1];
  char value[kMaxKeywordValue + 1];
};
KeywordEntryBuffers g_keywordEntry;

}  // namespace

int keywordFileReadEntry(std::FILE* file, const char** key, const char** value) {
  if (!file) return 0;
  char* k = g_keywordEntry.key;
  char* v = g_keywordEntry.value;
  std::size_t kn = 0, vn = 0;
  bool keyRead = false, valueBegun = false, inComment = false;
  for (;;) {
    int c = std::getc(file);
    if (c == EOF || c == kFileEndByte) {
      // Byte 26 stays in the stream so that the next call ends there too.
      if (c == kFileEndByte) std::ungetc(c, file);
      if (keyRead) break;
      return 0;
    }
    if (c == '\n' || c == '\r') {
      inComment = false;
      if (keyRead) break;
      continue;
    }
    if (inComment) continue;
    if (c == '#') {
      inComment = true;
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (!keyRead) continue;
      if (!valueBegun)
        valueBegun = true;
      else if (vn > 0 && vn < kMaxKeywordValue)
        v[vn++] = ' ';
      continue;
    }
    if (valueBegun) {
      if (vn < kMaxKeywordValue) v[vn++] = static_cast<char>(c);
    } else {
      keyRead = true;
      if (kn < kMaxKeywordKey) k[kn++] = static_cast<char>(c);
    }
  }
  while (vn > 0 && v[vn - 1] == ' ') --vn;
  k[kn] = '\0';
  v[vn] = '\0';
  if (key) *key = k;
  if (value) *value = v;
  return 1;
}

VariableList keywordFileRead(VariableList list, const char* fileName, std::uint16_t flags, int* readOk) {
  if (readOk) *readOk = 0;
  if (!fileName || !*fileName) return list;
  std::FILE* file = std::fopen(fileName, "rb");
  if (!file) return list;
  JobVariable* tail = list;
  while (tail && tail->next) tail = tail->next;
  bool complete = true;
  const char* key = nullptr;
  const char* value = nullptr;
  while (keywordFileReadEntry(file, &key, &value)) {
    // A key that is empty as a text (a NUL byte) is no entry.
    if (!*key) continue;
    JobVariable* node = keywordListAppend(nullptr, key, value, flags);
    if (!node) {
      complete = false;
      continue;
    }
    if (tail)
      tail->next = node;
    else
      list = node;
    tail = node;
  }
  if (std::ferror(file)) complete = false;
  std::fclose(file);
  if (readOk) *readOk = complete ? 1 : 0;
  return list;
}

}  // namespace kx
