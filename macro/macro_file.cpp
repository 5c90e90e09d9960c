/*
 * Turns a macro text file into points appended to a MacroPath that starts at p1. A frame of three
 * unit rows, built from the backward tangent p1 - p2, travels with the tool. LINE and ARC step
 * along its X and Y rows from the last point, the ROT commands turn it, and ARC also turns it
 * about Z afterwards. Every non-empty trimmed line is first kept in the path's source-line chain,
 * then parsed and run. Point storage grows through one reserve step shared by single points and
 * whole arcs.
 */
#include "macro/macro_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "geom/alloc_hook.h"
#include "geom/messages.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "platform/c_locale.h"

namespace kx {
namespace {

constexpr std::size_t kPieceBuffer = kMacroFilePiece + 1;

// Lets unique_ptr close the file on every early return of macroFileRead.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads one number from a field of the argument text; 0 when it holds none.
double fieldValue(const char* begin, const char* end) {
  char field[kPieceBuffer];
  std::size_t n = static_cast<std::size_t>(end - begin);
  // Copying the field ends the text at the comma for the parser; a field longer than the buffer is
  // cut to kMacroFilePiece characters.
  if (n >= sizeof field) n = sizeof field - 1;
  std::memcpy(field, begin, n);
  field[n] = '\0';
  const char* used = field;
  const double v = parseDoubleC(field, &used);
  // When nothing could be read the end pointer stays at the field start, so "abc" or the empty
  // middle field of "1,,3" gives 0.
  return used == field ? 0.0 : v;
}

}  // namespace

int macroFileStartFrame(const double* p1, const double* p2, MacroFileFrame* frame) {
  double v[3];
  vec3Sub(p1, p2, v);
  const double len = vec3Length(v);
  if (len < kGeomTol) return 0;
  vec3Scale(1.0 / len, v, frame->x);
  const double up[3] = {0.0, 0.0, 1.0};
  // With X parallel to +z the cross product has no unit length, so a vertical tangent gives no
  // frame.
  if (vec3UnitCross(up, frame->x, frame->y) != 0) return 0;
  if (vec3UnitCross(frame->x, frame->y, frame->z) != 0) return 0;
  return 1;
}

std::size_t macroFileTrimLine(char* line) {
  line[std::strcspn(line, "\n\r")] = '\0';
  // Order matters: for "LINE(5) # go\r\n" the line end goes first, then the comment, leaving
  // "LINE(5) " whose trailing space is stripped, length 7.
  line[std::strcspn(line, "#")] = '\0';
  std::size_t n = std::strlen(line);
  while (n > 0 && line[n - 1] == ' ') line[--n] = '\0';
  return n;
}

int macroFileParseCommand(const char* line, char* args, std::size_t argsSize) {
  const char* open = std::strchr(line, '(');
  if (!open) return -1;
  const char* close = std::strrchr(open + 1, ')');
  if (!close) return -1;
  char keyword[kPieceBuffer];
  std::size_t k = 0;
  // Spaces are dropped anywhere before "(", so "L INE (3)" reads as LINE.
  for (const char* c = line; c < open && k + 1 < sizeof keyword; ++c)
    if (*c != ' ') keyword[k++] = *c;
  keyword[k] = '\0';
  std::size_t n = static_cast<std::size_t>(close - (open + 1));
  if (argsSize == 0) return -1;
  if (n >= argsSize) n = argsSize - 1;
  std::memcpy(args, open + 1, n);
  args[n] = '\0';
  struct Entry {
    const char* name;
    int code;
  };
  static constexpr Entry kCommands[] = {
      {"LINE", kMacroFileLine}, {"ARC", kMacroFileArc}, {"ROTX", kMacroFileRotX}, {"ROTY", kMacroFileRotY},
      {"ROTZ", kMacroFileRotZ}, {"CC", kMacroFileCC},   {"PP", kMacroFilePP},
  };
  for (const Entry& e : kCommands)
    if (std::strcmp(keyword, e.name) == 0) return e.code;
  return -1;
}

int macroFileParseNumbers(const char* args, double* values) {
  const char* first = std::strchr(args, ',');
  const char* second = first ? std::strchr(first + 1, ',') : nullptr;
  const char* end = args + std::strlen(args);
  // Fields missing for lack of commas are 0: "5" gives {5, 0, 0}, and "1,,3" gives {1, 0, 3}.
  values[0] = fieldValue(args, first ? first : end);
  values[1] = first ? fieldValue(first + 1, second ? second : end) : 0.0;
  values[2] = second ? fieldValue(second + 1, end) : 0.0;
  // strtod reads "nan", "inf" and overflowing exponents: they would send the tool nowhere.
  return std::isfinite(values[0]) && std::isfinite(values[1]) && std::isfinite(values[2]) ? 1 : 0;
}

int macroFileKeepLine(MacroPath* m, std::unique_ptr<MacroSourceLine>** tail, const char* line) {
  std::unique_ptr<MacroSourceLine> record(tryNew<MacroSourceLine>());
  if (!record) return 0;
  const std::size_t n = std::strlen(line);
  record->text = tryAllocArray<char>(n + 1);
  if (!record->text) return 0;
  std::memcpy(record->text.get(), line, n + 1);
  // The index is the point count before this line's command runs, so the line's first point lands
  // there: right after p1 the first line gets 1. The record then fills the place *tail points at,
  // and *tail moves to its next, keeping file order without walking the chain.
  record->index = m->count;
  **tail = std::move(record);
  *tail = &(**tail)->next;
  return 1;
}

namespace {

// Room for `needed` points in all: the capacity doubles (or becomes `needed` when that is more), up to
// kMacroFileMaxPoints. Growing by a fixed amount copied the record once per hundred points. False when
// more than the cap is asked for or memory runs out (the record then unchanged).
bool macroFileReserve(MacroPath* m, std::int64_t needed) {
  if (needed <= m->capacity) return true;
  if (needed > kMacroFileMaxPoints) return false;
  // Worked: capacity 100 needing 101 grows to 200, and 300 needing 301 grows to 600; an arc
  // needing 2000 from 100 gets 2000 at once; nothing exceeds kMacroFileMaxPoints.
  const std::int64_t grown = std::max<std::int64_t>(2 * std::int64_t{m->capacity}, m->capacity + kMacroFileGrowth);
  const auto capacity = static_cast<std::int32_t>(std::min<std::int64_t>(std::max(grown, needed), kMacroFileMaxPoints));
  // The new block is filled before it replaces the old one, so a failed allocation leaves the
  // record as it was.
  auto points = tryAllocArray<std::array<double, 3>>(static_cast<std::size_t>(capacity));
  if (!points) return false;
  for (int i = 0; i < m->count; ++i) points[i] = m->points[i];
  m->points = std::move(points);
  m->capacity = capacity;
  return true;
}

}  // namespace

int macroFileAppendPoint(MacroPath* m, const double* q) {
  // Finite numbers can still add up past the double range (LINE(1e308) twice).
  if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2])) return 0;
  if (!macroFileReserve(m, std::int64_t{m->count} + 1)) return 0;
  m->points[m->count++] = {q[0], q[1], q[2]};
  return 1;
}

int macroFileLine(MacroPath* m, const MacroFileFrame& frame, double length) {
  double q[3];
  // Needs a last point; macroFileRead places p1 before any command runs.
  vec3AddScaled(m->points[m->count - 1].data(), length, frame.x, q);
  return macroFileAppendPoint(m, q);
}

int macroFileArc(MacroPath* m, MacroFileFrame& frame, double radius, double degrees, double dz, double step) {
  const double theta = degrees * kDegToRad;
  // Worked: 90 degrees with a step of 0.3927 gives steps 4.0, so n = 5 chords of delta = pi/10
  // each; a zero step gives an infinite count and no point.
  const double steps = std::fabs(theta / step);
  int ok = 1;
  if (std::isfinite(steps)) {
    if (steps >= kMacroFileMaxPoints) {
      ok = 0;
    } else {
      const int n = static_cast<int>(std::trunc(steps)) + 1;
      // The arc's points are known: room for all of them at once.
      ok = macroFileReserve(m, std::int64_t{m->count} + n) ? 1 : 0;
      // delta keeps the sign of the angle, so a negative ARC turns toward -Y, while the chord uses
      // |theta| and stays positive.
      const double delta = theta / n;
      const double chord = 2.0 * radius * std::sin(std::fabs(theta) / (2.0 * n));
      for (int k = 1; k <= n && ok; ++k) {
        const double c = std::cos(k * delta), s = std::sin(k * delta);
        const double* last = m->points[m->count - 1].data();
        const double q[3] = {last[0] + chord * (c * frame.x[0] + s * frame.y[0]),
                             last[1] + chord * (c * frame.x[1] + s * frame.y[1]),
                             last[2] + chord * (c * frame.x[2] + s * frame.y[2]) + dz / n};
        ok = macroFileAppendPoint(m, q);
      }
    }
  }
  // The frame turns even when points were refused, so later commands continue from the turned
  // frame.
  macroFileRotateFrame(frame, 3, degrees);
  return ok;
}

void macroFileRotateFrame(MacroFileFrame& frame, int axis, double degrees) {
  // Worked: ROTZ(90) gives c = 0 and s = 1, so X becomes the old Y and Y the old -X; ROTX turns Y
  // and Z, and ROTY turns Z and X.
  const double a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
  // The two rows that turn: u' = c u + s w, w' = c w - s u.
  double* u = axis == 1 ? frame.y : axis == 2 ? frame.z : frame.x;
  double* w = axis == 1 ? frame.z : axis == 2 ? frame.x : frame.y;
  if (axis < 1 || axis > 3) return;
  for (int k = 0; k < 3; ++k) {
    const double uk = u[k], wk = w[k];
    u[k] = c * uk + s * wk;
    w[k] = c * wk - s * uk;
  }
}

MacroPath* macroFileRead(std::int32_t mode, const double* p1, const double* p2, const MacroSettings& settings,
                         const char* fileName) {
  MacroFileFrame frame;
  if (!macroFileStartFrame(p1, p2, &frame)) return nullptr;
  MacroPathPtr m(macroPathCreate(mode, 100, kMacroFileGrowth, false));
  if (!m) return nullptr;
  m->points[0] = {p1[0], p1[1], p1[2]};
  m->count = 1;
  if (!fileName || !*fileName) return nullptr;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName, "r"));
  if (!file) return nullptr;

  std::unique_ptr<MacroSourceLine>* tail = &m->sourceLines;
  bool failed = false;
  char line[kPieceBuffer];
  char args[kPieceBuffer];
  // fgets stops after kMacroFilePiece characters, so a longer line arrives as several pieces.
  while (std::fgets(line, sizeof line, file.get())) {
    if (macroFileTrimLine(line) == 0) continue;
    if (!macroFileKeepLine(m.get(), &tail, line)) {
      failed = true;
      break;
    }
    const int code = macroFileParseCommand(line, args, sizeof args);
    if (code < 0) {
      failed = true;
      break;
    }
    if (code == kMacroFileCC || code == kMacroFilePP) continue;
    double v[3];
    if (!macroFileParseNumbers(args, v)) {
      failed = true;
      break;
    }
    int ok = 1;
    switch (code) {
      case kMacroFileLine:
        ok = macroFileLine(m.get(), frame, v[0]);
        break;
      case kMacroFileArc:
        ok = macroFileArc(m.get(), frame, v[0], v[1], v[2], settings.macroInAngle);
        break;
      default:
        // Only ROTX, ROTY and ROTZ reach here; their codes 10 to 12 map to axes 1 to 3.
        macroFileRotateFrame(frame, code - kMacroFileRotX + 1, v[0]);
        break;
    }
    // A command that ran out of memory fails the read, but the reading goes on.
    if (!ok) failed = true;
  }
  // A read error returns null without the message, even after a syntax error.
  if (std::ferror(file.get())) return nullptr;
  file.reset();
  if (failed) {
    messageNumberText(9, kFreeTextMessageId, "* Error: Syntax error in Macro %s", fileName);
    return nullptr;
  }
  return m.release();
}

}  // namespace kx
