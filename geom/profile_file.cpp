#include "geom/profile_file.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "geom/alloc_hook.h"
#include "geom/message_ids.h"
#include "geom/messages.h"
#include "geom/mirror_transform.h"
#include "geom/tolerances.h"
#include "geom/work_frames.h"
#include "platform/c_locale.h"

namespace kx {

namespace {
// Points closer than this in every coordinate are one point.
constexpr double kPointTol = kGeomTol;
// Mirror switch of the polyline and profile readers.
constexpr int kMirrorFlagProfiles = 4;
constexpr const char* kEndWord = "**END";

bool isBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The text in pieces of at most kProfilePieceChars characters: a piece ends after a newline or
// when it is full. Each piece is a NUL-terminated copy; a NUL byte in the file ends its text.
class PieceReader {
 public:
  PieceReader(const std::string& text, std::size_t pos) : text_(text), pos_(pos) {}
  bool next() {
    if (pos_ >= text_.size()) return false;
    std::size_t n = 0;
    while (pos_ < text_.size() && n < static_cast<std::size_t>(kProfilePieceChars)) {
      const char c = text_[pos_++];
      buf_[n++] = c;
      if (c == '\n') break;
    }
    buf_[n] = '\0';
    return true;
  }
  const char* piece() const { return buf_; }
  std::size_t pos() const { return pos_; }

 private:
  const std::string& text_;
  std::size_t pos_;
  char buf_[kProfilePieceChars + 1] = {};
};

bool isBlankLine(const char* s) {
  for (; *s; ++s)
    if (!isBlankChar(*s)) return false;
  return true;
}

bool firstWordIsEnd(const char* s) {
  while (*s && isBlankChar(*s)) ++s;
  const std::size_t len = std::strlen(kEndWord);
  return std::strncmp(s, kEndWord, len) == 0 && (s[len] == '\0' || isBlankChar(s[len]));
}

// The whole file, or false when it cannot be opened or read.
bool readFileText(const char* path, std::string* out) {
  if (!path || !*path) return false;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bool ok = true;
  try {
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->append(chunk, got);
    ok = !std::ferror(f);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  std::fclose(f);
  return ok;
}

int countPieces(const std::string& text) {
  PieceReader r(text, 0);
  int n = 0;
  while (r.next()) ++n;
  return n;
}

int countEndLines(const std::string& text) {
  PieceReader r(text, 0);
  int n = 0;
  while (r.next()) n += firstWordIsEnd(r.piece()) ? 1 : 0;
  return n;
}

bool withinLimit(const double* p) {
  for (int a = 0; a < 3; ++a)
    if (!(std::fabs(p[a]) <= kProfileCoordinateLimit)) return false;
  return true;
}

// One profile from the start of text, named name; null when it has no point or on failure, with
// *refused set when a coordinate was refused.
Profile* readOneProfile(const std::string& text, const char* name, bool* refused) {
  const bool mirrored = mirrorFlag(kMirrorFlagProfiles) != 0;
  const int max = countPieces(text);
  if (max < 1) return nullptr;
  auto points = tryAllocArray<Point2>(static_cast<std::size_t>(max));
  auto z = tryAllocArray<double>(static_cast<std::size_t>(max));
  if (!points || !z) return nullptr;
  const int k = profileReadPointsFromText(points.get(), z.get(), text, max);
  *refused = k == kProfileCoordinateRefused;
  if (k < 1) return nullptr;
  Profile* p = profileCreate(points.get(), k, 'p');
  if (!p) return nullptr;
  profileAdoptPoints(p, std::move(points));
  p->z = std::move(z);
  std::snprintf(p->fileName, sizeof p->fileName, "%s", name);
  if (mirrored && mirrorOrientation() < 0) profileReverse(p);
  return p;
}
}  // namespace

int parseAxisValue(char letter, const char* line, double* out) {
  if (letter == '\0') return kAxisValueAbsent;
  const char* p = std::strchr(line, letter);
  if (!p) return kAxisValueAbsent;
  const char c = p[1];
  if (!((c >= '0' && c <= '9') || c == '-' || c == ' ' || c == '\t')) return kAxisValueAbsent;
  const double v = parseDoubleC(p + 1, nullptr);
  if (!std::isfinite(v)) return kAxisValueNotFinite;
  *out = v;
  return kAxisValueSet;
}

int profileReadPointsFromText(Point2* points, double* z, const std::string& text, int max) {
  if (max < 1) return 0;
  const bool mirrored = mirrorFlag(kMirrorFlagProfiles) != 0;
  // A letter missing from a line keeps the previous line's value as read from the file (0 on
  // the first line), so that nothing is mapped twice.
  double fileXyz[3] = {0.0, 0.0, 0.0};
  int k = 0;
  PieceReader r(text, 0);
  while (r.next()) {
    const char* line = r.piece();
    if (isBlankLine(line)) continue;
    if (firstWordIsEnd(line)) break;
    if (line[0] == '*') continue;
    for (int a = 0; a < 3; ++a)
      if (parseAxisValue(static_cast<char>('X' + a), line, &fileXyz[a]) < 0) return kProfileCoordinateRefused;
    double p[3] = {fileXyz[0], fileXyz[1], fileXyz[2]};
    if (mirrored) mirrorPoint(p);
    worldToCalc(p);
    // Checked after the mapping, whose scale may carry a finite value past the limit.
    if (!withinLimit(p)) return kProfileCoordinateRefused;
    points[k] = {p[0], p[1]};
    if (z) z[k] = p[2];
    const bool moved = k == 0 || std::fabs(points[k][0] - points[k - 1][0]) >= kPointTol ||
                       std::fabs(points[k][1] - points[k - 1][1]) >= kPointTol ||
                       (z && std::fabs(z[k] - z[k - 1]) >= kPointTol);
    if (moved) ++k;
    if (k + 1 > max) break;
  }
  return k;
}

int profileReadPoints(Point2* points, double* z, const char* path, int max) {
  std::string text;
  if (!readFileText(path, &text)) return kProfileFileUnreadable;
  return profileReadPointsFromText(points, z, text, max);
}

int profileFileCount(const char* path) {
  std::string text;
  if (!readFileText(path, &text)) return kProfileFileUnreadable;
  return countEndLines(text);
}

int profileTextExtractNext(const std::string& text, std::size_t* pos, std::string* out) {
  out->clear();
  PieceReader r(text, *pos);
  bool started = false;
  try {
    while (r.next()) {
      const char* line = r.piece();
      if (!started && line[0] != '*') continue;
      started = true;
      if (isBlankLine(line)) continue;
      // One line per piece, so that the extract reads back as the same pieces.
      out->append(line);
      if (out->back() != '\n') out->push_back('\n');
      if (firstWordIsEnd(line)) break;
    }
  } catch (const std::bad_alloc&) {
    return kProfileTextNone;
  }
  *pos = r.pos();
  return started ? kProfileTextExtracted : kProfileTextNone;
}

int countFileLines(const char* path) {
  if (!path || !*path || path[0] == ' ' || path[0] == '\t') return kProfileFileUnreadable;
  std::string text;
  if (!readFileText(path, &text)) return kProfileFileUnreadable;
  return countPieces(text);
}

Profile* profileReadFile(const char* path, int* status) {
  int dummy;
  int& st = status ? *status : dummy;
  st = kProfileReadNothing;
  std::string text;
  if (!readFileText(path, &text)) return nullptr;
  const int n = countEndLines(text);
  if (n <= 1) {
    bool refused = false;
    Profile* p = readOneProfile(text, path, &refused);
    if (p) st = kProfileReadOk;
    if (refused) {
      messageNumberText(message_level::kError, message_id::kFileRead, "Error reading the file %s", path);
      st = kProfileReadFailed;
    }
    return p;
  }
  // Several profiles: each is taken out of the text in memory and read on its own.
  ProfilePtr head;
  Profile* tail = nullptr;
  std::size_t pos = 0;
  for (int i = 0; i < n; ++i) {
    std::string part;
    bool refused = false;
    Profile* p =
        profileTextExtractNext(text, &pos, &part) < 0 ? nullptr : readOneProfile(part, kProfileSplitFileName, &refused);
    if (!p) {
      messageNumberText(message_level::kError, message_id::kFileRead, "Error reading the file %s", path);
      st = kProfileReadFailed;
      return nullptr;
    }
    if (tail)
      tail->next = p;
    else
      head.reset(p);
    tail = p;
  }
  st = kProfileReadOk;
  return head.release();
}

}  // namespace kx
