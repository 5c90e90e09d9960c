/*
 * Reads keyword files byte by byte: keywordFileReadEntry yields one key and value per line, and
 * keywordFileRead appends each entry as a node after the list's current tail, keeping file order.
 */
#include "cycle/keyword_file.h"

#include <cstring>

namespace kx {

namespace {

constexpr int kFileEndByte = 26;

}  // namespace

int keywordFileReadEntry(std::FILE* file, KeywordFileEntry* entry) {
  if (!file || !entry) return 0;
  char* k = entry->key;
  char* v = entry->value;
  std::size_t kn = 0, vn = 0;
  // A key ends at its first blank; "#" anywhere, even inside a key or value, drops the rest of the
  // line.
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
    // Blanks before the first value character are dropped, and each later blank or tab adds one
    // space. For "k \t x\ty " the key is "k" and the value "x y" once the trailing space is
    // trimmed.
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
  KeywordFileEntry entry;
  while (keywordFileReadEntry(file, &entry)) {
    // A key that is empty as a text (a NUL byte) is no entry.
    if (!entry.key[0]) continue;
    JobVariable* node = keywordListAppend(nullptr, entry.key, entry.value, flags);
    // A node that cannot be made marks the read incomplete, but later entries are still read.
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
