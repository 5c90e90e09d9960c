#include "model/surface_record_reader.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geom/messages.h"
#include "geom/mirror_transform.h"
#include "platform/c_locale.h"

namespace kx {
namespace {

// Process-wide: set by the fillet computation before it reads, on its thread.
struct SurfaceReaderState {
  int mode = 0;
};

SurfaceReaderState& readerState() {
  static SurfaceReaderState s;
  return s;
}

// The collinear-point variant runs only when this switch is 0; nothing sets it.
constexpr int kKeepCollinearPoints = 1;
// Three trim points spanning a smaller parallelogram count as collinear.
constexpr double kCollinearArea = 1e-6;

constexpr const char* kUnreadable = "*** ABBRUCH : line %d of the surface object not readable";
constexpr int kProgressLevel = 3;
constexpr int kAbortLevel = 9;

using Words = std::vector<std::string_view>;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The words of a line after '[', ']', '/', '(' and ')' became blanks; they view `blanked`.
Words splitWords(const std::string& line, std::string& blanked) {
  blanked = line;
  for (char& c : blanked)
    if (c == '[' || c == ']' || c == '/' || c == '(' || c == ')') c = ' ';
  Words words;
  std::size_t i = 0;
  while (i < blanked.size()) {
    while (i < blanked.size() && isBlank(blanked[i])) ++i;
    std::size_t start = i;
    while (i < blanked.size() && !isBlank(blanked[i])) ++i;
    if (i > start) words.emplace_back(blanked.data() + start, i - start);
  }
  return words;
}

char firstNonBlank(const std::string& line) {
  for (char c : line)
    if (!isBlank(c)) return c;
  return '\0';
}

bool parseReal(std::string_view word, double& out) {
  std::string text(word);
  const char* end = nullptr;
  double v = parseDoubleC(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool parseInt(std::string_view word, long long& out) {
  std::string text(word);
  const char* end = nullptr;
  long v = parseLongC(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0') return false;
  out = v;
  return true;
}

int clampInt(long long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }

// A failed object read; the message (checked reader only) has been sent.
struct ReadFailure {};

// The characters of a stream, as fgetc gives them. Buffered, a block at a time: fgetc locks the stream
// for each character once the process runs threads, most of a small file's read. Only for a stream the
// reader owns to its end: the buffer reads ahead of what was taken.
class StreamChars {
 public:
  // Bytes read per block when buffered.
  static constexpr std::size_t kBlock = 65536;

  StreamChars(std::FILE* stream, bool buffered) : stream_(stream) {
    if (buffered) block_ = std::make_unique_for_overwrite<char[]>(kBlock);
  }
  int get() {
    if (!block_) return std::fgetc(stream_);
    if (next_ == filled_) {
      filled_ = std::fread(block_.get(), 1, kBlock, stream_);
      next_ = 0;
      if (filled_ == 0) return EOF;
    }
    return static_cast<unsigned char>(block_[next_++]);
  }

 private:
  std::FILE* stream_;
  std::unique_ptr<char[]> block_;  // null: unbuffered
  std::size_t next_ = 0, filled_ = 0;
};

// One object read: the stream, the checked reader's messages and the record being filled.
class ObjectReader {
 public:
  ObjectReader(StreamChars& stream, bool checked) : stream_(stream), checked_(checked) {}

  SurfaceRecord read() {
    skipThroughKeyOpening();
    readKeys();
    readKnotsAndNet();
    if (trimmed_)
      readTrimPart();
    else
      skipToClosingBrace();
    return std::move(record_);
  }

 private:
  // ---- lines ----

  // The next line without its line end; false at the end of the file. A line too long fails the object.
  bool next() {
    line_.clear();
    int c = stream_.get();
    if (c == EOF) return false;
    ++lineNumber_;
    for (; c != EOF && c != '\n'; c = stream_.get()) {
      if (line_.size() <= static_cast<std::size_t>(kSurfaceLineLength)) line_.push_back(static_cast<char>(c));
    }
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    if (line_.size() > static_cast<std::size_t>(kSurfaceLineLength))
      fail("*** ABBRUCH : line of more than %d characters", kSurfaceLineLength);
    return true;
  }
  void nextOrFail() {
    if (!next()) fail("*** ABBRUCH : end of file inside a surface object", 0);
  }
  Words words() { return splitWords(line_, blanked_); }
  // The next line that is not empty and does not begin with ';'.
  bool nextContent() {
    while (next()) {
      char c = firstNonBlank(line_);
      if (c != '\0' && c != ';') return true;
    }
    return false;
  }

  // ---- messages ----

  void progress(const char* format, int value) {
    if (checked_) messageFormatInt(kProgressLevel, format, value);
  }
  [[noreturn]] void fail(const char* format, long long value) {
    if (checked_) messageFormatInt(kAbortLevel, format, clampInt(value));
    throw ReadFailure{};
  }

  // ---- key block ----

  void skipThroughKeyOpening() {
    do nextOrFail();
    while (firstNonBlank(line_) != '(');
  }

  void readKeys() {
    SurfaceRecordNet& net = record_.net;
    for (nextOrFail(); firstNonBlank(line_) != '{'; nextOrFail()) {
      std::string compact;
      for (char c : line_)
        if (!isBlank(c)) compact.push_back(c);
      const std::size_t open = compact.find('[');
      if (open == std::string::npos) continue;
      const std::string name = compact.substr(0, open);
      std::string value = compact.substr(open + 1);
      value = value.substr(0, value.find(']'));
      const bool yes = equalIgnoringCaseC(value.c_str(), "true");
      long long n = 0;
      if (name == "order") {
        const std::size_t slash = value.find('/');
        long long u = 0, v = 0;
        if (slash != std::string::npos && parseInt(std::string_view(value).substr(0, slash), u) &&
            parseInt(std::string_view(value).substr(slash + 1), v)) {
          net.orderU = clampInt(u);
          net.orderV = clampInt(v);
        }
      } else if (name == "rational") {
        net.rationalU = net.rationalV = yes ? 1 : 0;
      } else if (name == "trimmed") {
        trimmed_ = yes;
      } else if (name == "periodicu") {
        net.periodicU = yes ? 1 : 0;
      } else if (name == "periodicv") {
        net.periodicV = yes ? 1 : 0;
      } else if (name == "offset") {
        double d = 0.0;
        if (parseReal(value, d) && std::fabs(d) > kSurfaceOffsetMin) {
          record_.hasOffset = 1;
          record_.offset = d;
        }
      } else if (name == "nco" && parseInt(value, n)) {
        net.countU = clampInt(n);
      }
    }
    progress("%10d : surf.u_order", net.orderU);
    if (net.orderU < 2) fail("*** ABBRUCH : %10d : surf.u_order", net.orderU);
    progress("%10d : surf.v_order", net.orderV);
    if (net.orderV < 2) fail("*** ABBRUCH : %10d : surf.v_order", net.orderV);
    progress("%10d : surf.u_num", net.countU);
    if (net.countU < 2) fail("*** ABBRUCH : %10d : surf.u_num", net.countU);
  }

  // ---- knots and net ----

  void skipLines(int n) {
    for (int k = 0; k < n; ++k) nextOrFail();
  }

  // A line "word value"; anything else fails the object rather than shift the values.
  double readKnotLine() {
    nextOrFail();
    Words w = words();
    double value = 0.0;
    if (w.size() < 2 || !parseReal(w[1], value)) fail(kUnreadable, lineNumber());
    return value;
  }

  void readKnots(std::vector<double>& knots, std::size_t n) {
    reserveOrFail(knots, n);
    skipLines(2);  // '{' and the multiplicity line
    for (std::size_t k = 0; k < n; ++k) knots.push_back(readKnotLine());
    skipLines(1);  // '}'
  }

  void readKnotsAndNet() {
    SurfaceRecordNet& net = record_.net;
    const long long knotsU = static_cast<long long>(net.countU) + net.orderU;
    if (knotsU > kSurfaceMaxCount) fail("n_knot out of range", 0);
    nextOrFail();  // the u header; its count follows from nco and the order
    readKnots(net.knotsU, static_cast<std::size_t>(knotsU));

    nextOrFail();
    Words w = words();
    long long knotsV = 0;
    if (w.size() < 4 || !parseInt(w[3], knotsV)) knotsV = 0;
    if (knotsV < 0 || knotsV > kSurfaceMaxCount) fail("n_knot out of range", 0);
    net.countV = clampInt(knotsV - net.orderV);
    progress("%10d : surf.v_num", net.countV);
    if (net.countV < 2) fail("*** ABBRUCH : %10d : surf.v_num", net.countV);
    readKnots(net.knotsV, static_cast<std::size_t>(knotsV));

    const long long n = static_cast<long long>(net.countU) * net.countV;
    if (n > kSurfaceMaxCount) fail("*** ABBRUCH : n_pt out of range : %d", n);
    const bool rational = net.isRational();
    resizeOrFail(net.points, static_cast<std::size_t>(3 * n));
    if (rational) resizeOrFail(net.weights, static_cast<std::size_t>(n));
    for (int i = 0; i < net.countU; ++i) {
      skipLines(2);  // the row header and its '{'
      for (int j = 0; j < net.countV; ++j) {
        nextOrFail();
        w = words();
        double* p = net.point(i, j);
        double h = 0.0;
        const bool ok = w.size() >= (rational ? 9u : 7u) && w[1] == "x" && parseReal(w[2], p[0]) && w[3] == "y" &&
                        parseReal(w[4], p[1]) && w[5] == "z" && parseReal(w[6], p[2]) &&
                        (!rational || (w[7] == "h" && parseReal(w[8], h)));
        if (!ok) fail(kUnreadable, lineNumber());
        if (rational)
          net.weights[static_cast<std::size_t>(i) * static_cast<std::size_t>(net.countV) +
                      static_cast<std::size_t>(j)] = h;
      }
      skipLines(1);  // the row's '}'
    }
  }

  // An untrimmed object ends at its closing '}' (not "two lines later": that could be the next object).
  void skipToClosingBrace() {
    while (nextContent())
      if (firstNonBlank(line_) == '}') return;
  }

  // ---- trim part ----

  void readTrimPart() {
    if (!nextContent()) return;
    Words w = words();
    if (w.empty() || w[0] != "oTrim") return;  // trimmed without a trim object: the surface alone
    for (int face = 0;; ++face) {
      if (!readTrimObject(face)) return;
      // Its '}', then either another trim object (the writer's form: one per face) or the surface's '}'.
      if (!nextContent() || !nextContent()) return;
      w = words();
      if (w.empty() || w[0] != "oTrim") return;
    }
  }

  // The trim object whose header line is in line_; false when it ends the trim part.
  bool readTrimObject(int face) {
    Words w = words();
    std::string type, count;
    if (w.size() <= 2) {
      nextOrFail();  // '('
      nextOrFail();
      Words t = words();
      if (t.size() >= 2) type = t[1];
      nextOrFail();
      Words c = words();
      if (c.size() >= 2) count = c[1];
      nextOrFail();  // ')'
    } else {
      // 'oTrim( type[T] nco[N] )', with or without a label.
      for (std::size_t k = 1; k + 1 < w.size(); ++k) {
        if (w[k] == "type" && type.empty()) type = w[k + 1];
        if (w[k] == "nco" && count.empty()) count = w[k + 1];
      }
    }
    if (type == "surface3D") return false;
    long long n = 0;
    if (!parseInt(count, n)) n = 0;
    progress("%10d : num_pcurves", clampInt(n));
    if (n < 0) fail("*** FEHLER : sheet.num_pcurves out of range: %d", n);
    if (n == 0) return false;
    nextOrFail();  // '{'
    for (long long k = 0; k < n; ++k) {
      TrimLoop loop;
      loop.face = face;
      readTrimCurve(loop);
      for (int p = 0; p < loop.pointCount(); ++p)
        surfaceRecordTrimBoxAdd(&record_, loop.points[2 * static_cast<std::size_t>(p)],
                                loop.points[2 * static_cast<std::size_t>(p) + 1]);
      pushOrFail(record_.loops, std::move(loop));
    }
    return true;
  }

  // The next curve header: its word and count (0 when an oL line stands in its place).
  std::pair<std::string, long long> readCurveHeader() {
    for (;;) {
      if (!nextContent()) fail("*** ABBRUCH : end of file inside a surface object", 0);
      Words w = words();
      if (w.empty()) continue;
      if (w[0] == "oL") return {"oL", 0};
      long long n = 0;
      if (w.size() >= 4 && parseInt(w[3], n)) {
      } else if (w.size() >= 3 && parseInt(w[2], n)) {
      } else {
        continue;
      }
      if (n >= 1) return {std::string(w[0]), n};
    }
  }

  void readTrimCurve(TrimLoop& loop) {
    auto [kind, n] = readCurveHeader();
    if (kind == "oContour") {
      readContour(loop, n);
    } else if (kind == "oCrvSet") {
      nextOrFail();  // '{'
      for (long long k = 0; k < n; ++k) {
        auto [word, points] = readCurveHeader();
        if (word != "oL") readContour(loop, points);
      }
      nextOrFail();  // the closing line
    }
  }

  // One point of a segment line: 'oL [start] x X0 X1 y Y0 Y1' (two points) or 'oL x X y Y' (one);
  // 0 for an unreadable one, kNotASegment for a line of another word.
  static constexpr int kNotASegment = -1;
  int parseSegment(double* uv) {
    Words w = words();
    if (w.empty() || w[0] != "oL") return kNotASegment;
    std::size_t i = w.size() > 1 && w[1] == "start" ? 2 : 1;
    if (w.size() >= i + 6 && w[i] == "x" && parseReal(w[i + 1], uv[0]) && parseReal(w[i + 2], uv[2]) &&
        w[i + 3] == "y" && parseReal(w[i + 4], uv[1]) && parseReal(w[i + 5], uv[3]))
      return 2;
    if (w.size() >= i + 4 && w[i] == "x" && parseReal(w[i + 1], uv[0]) && w[i + 2] == "y" && parseReal(w[i + 3], uv[1]))
      return 1;
    return 0;
  }

  void addPoint(TrimLoop& loop, double u, double v) {
    std::vector<double>& p = loop.points;
    if (kKeepCollinearPoints == 0 && readerState().mode == 0 && p.size() >= 4) {
      const std::size_t n = p.size();
      const double au = p[n - 4], av = p[n - 3], bu = p[n - 2], bv = p[n - 1];
      if (std::fabs((bu - au) * (v - av) - (bv - av) * (u - au)) < kCollinearArea) p.resize(n - 2);
    }
    pushOrFail(p, u);
    pushOrFail(p, v);
  }

  // A contour of n points: n - 1 segment lines (or n, as the writer counts them), then its closing line.
  void readContour(TrimLoop& loop, long long n) {
    progress("%10d : parcrv.num", clampInt(n));
    if (n > kSurfaceMaxCount) fail("*** FEHLER : parcrv.num out of range: %d", n);
    nextOrFail();  // '{'
    nextOrFail();
    double uv[4];
    if (parseSegment(uv) != 2) fail(kUnreadable, lineNumber());
    addPoint(loop, uv[0], uv[1]);
    addPoint(loop, uv[2], uv[3]);
    for (long long lines = 1;; ++lines) {
      nextOrFail();
      Words w = words();
      const bool segment = !w.empty() && w[0] == "oL";
      if (!segment) {
        // An early '}' is the closing line; another line ends the points and the closing line follows it.
        if (firstNonBlank(line_) == '}') return;
        nextOrFail();
        w = words();
        if (!w.empty() && w[0] == "oL") fail(kUnreadable, lineNumber());
        return;
      }
      if (lines >= n) fail(kUnreadable, lineNumber());
      const int got = parseSegment(uv);
      if (got == 2)
        addPoint(loop, uv[2], uv[3]);
      else if (got == 1)
        addPoint(loop, uv[0], uv[1]);
      else
        fail(kUnreadable, lineNumber());
    }
  }

  // ---- memory ----

  template <class T>
  void reserveOrFail(std::vector<T>& v, std::size_t n) {
    try {
      v.reserve(n);
    } catch (const std::bad_alloc&) {
      fail("*** ABBRUCH: Kein Speicher, es fehlen %d Bytes", static_cast<long long>(n * sizeof(T)));
    }
  }
  template <class T>
  void resizeOrFail(std::vector<T>& v, std::size_t n) {
    try {
      v.resize(n);
    } catch (const std::bad_alloc&) {
      fail("*** ABBRUCH: Kein Speicher, es fehlen %d Bytes", static_cast<long long>(n * sizeof(T)));
    }
  }
  template <class T, class V>
  void pushOrFail(std::vector<T>& v, V&& value) {
    try {
      v.push_back(std::forward<V>(value));
    } catch (const std::bad_alloc&) {
      fail("*** ABBRUCH: Kein Speicher, es fehlen %d Bytes", static_cast<long long>((v.size() + 1) * sizeof(T)));
    }
  }

  // Lines counted from the object's first line (1).
  int lineNumber() const { return clampInt(lineNumber_); }

  StreamChars& stream_;
  bool checked_;
  bool trimmed_ = false;
  long long lineNumber_ = 1;
  std::string line_;
  std::string blanked_;
  SurfaceRecord record_;
};

int readObject(StreamChars& stream, SurfaceRecord* record, bool checked) {
  try {
    *record = ObjectReader(stream, checked).read();
    return kSurfaceObjectRead;
  } catch (const ReadFailure&) {
  } catch (const std::bad_alloc&) {
    if (checked) messageFormatInt(kAbortLevel, "*** ABBRUCH: Kein Speicher, es fehlen %d Bytes", 0);
  }
  surfaceRecordClear(record);
  return kSurfaceReadFailed;
}

// A line that starts a surface object for the list reader: the word at its very start.
bool startsListObject(const std::string& line) {
  if (line.size() < 5 || line[0] != 'o') return false;
  std::string blanked;
  Words w = splitWords(line, blanked);
  return !w.empty() && (w[0] == "oBsplSrf" || w[0] == "oPipeSrf");
}

}  // namespace

void surfaceReaderSetMode(int mode) { readerState().mode = mode; }

int surfaceRecordReadChecked(std::FILE* stream, SurfaceRecord* record) {
  if (!stream || !record) return kSurfaceReadFailed;
  StreamChars chars(stream, false);
  return readObject(chars, record, true);
}

int surfaceRecordRead(std::FILE* stream, SurfaceRecord* record) {
  if (!stream || !record) return kSurfaceReadFailed;
  StreamChars chars(stream, false);
  return readObject(chars, record, false);
}

int surfaceRecordListReadFile(const char* fileName, SurfaceRecordList* list) {
  if (!fileName || !list) return kSurfaceFileNothing;
  std::FILE* f = std::fopen(fileName, "r");
  if (!f) return kSurfaceReadFailed;
  const std::size_t first = list->records.size();
  int result = kSurfaceFileRead;
  try {
    StreamChars chars(f, true);
    std::string line;
    for (int c = chars.get(); c != EOF; c = chars.get()) {
      line.clear();
      for (; c != EOF && c != '\n'; c = chars.get())
        if (line.size() <= static_cast<std::size_t>(kSurfaceLineLength)) line.push_back(static_cast<char>(c));
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > static_cast<std::size_t>(kSurfaceLineLength) || !startsListObject(line)) continue;
      SurfaceRecord record;
      result = readObject(chars, &record, true);
      if (result < 0) break;
      list->records.push_back(std::move(record));
      result = kSurfaceFileRead;
    }
  } catch (const std::bad_alloc&) {
    messageFormatInt(kAbortLevel, "*** ABBRUCH: Kein Speicher, es fehlen %d Bytes", 0);
    result = kSurfaceReadFailed;
  }
  std::fclose(f);
  // The records kept after a failure are mirrored too: the list holds one kind of record.
  if (mirrorFlag(2)) {
    for (std::size_t r = first; r < list->records.size(); ++r) {
      std::vector<double>& points = list->records[r].net.points;
      for (std::size_t k = 0; k + 2 < points.size(); k += 3) mirrorPoint(&points[k]);
    }
  }
  return result;
}

}  // namespace kx
