/*
 * Builds output records and hands each to dispatchRecord with an event number: 0 for errors, 2 for
 * comments, 10 for parameters, 11 for the tool axis, 12 for layers, marks and the job end, 31 and
 * 32 for moves and feeds, 36 for macro points and 41 for auxiliary contours. The move emitters
 * keep the last sent position and axis in the caller's variables. They send only the components
 * whose printed text changed, so a move that changes nothing sends no record. A move that does
 * send goes out as a 31 record followed by a 32 record. Alias definitions, the five-axis switch
 * and the tool axis all travel as name/value parameter records.
 */
#include "output/emitters.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cycle/frame_matrix.h"
#include "geom/tolerances.h"
#include "output/event_channel.h"
#include "output/number_format.h"
#include "output/record_codes.h"

namespace kx {

namespace {

const char* orEmpty(const char* s) { return s ? s : ""; }

// Axis components are compared at eight decimals, independent of the output precision.
void formatAxisComponent(char* out, std::size_t n, double v) { std::snprintf(out, n, "%.8lf", v); }

// Compares stored bits as a fast path before any formatting: 0.0 and -0.0 count as different here,
// and a NaN matches a NaN with the same bits.
bool sameBits(double a, double b) {
  std::uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

// True when "%.8lf" prints a and b alike. Each prints within half a unit of its last decimal, so
// values further apart than a whole unit never print alike; only close pairs are printed.
bool sameAxisText(double a, double b) {
  if (sameBits(a, b)) return true;
  // A NaN or an infinity fails isfinite and goes on to the text comparison; for finite values,
  // 1e-7 is ten units of the eighth decimal, so 0.1 and 0.1000002 (2e-7 apart) return false
  // without printing.
  if (std::isfinite(a) && std::isfinite(b) && std::fabs(a - b) > 1e-7) return false;
  // "%.8lf" of a huge double needs more than 300 characters.
  char ta[400], tb[400];
  formatAxisComponent(ta, sizeof ta, a);
  formatAxisComponent(tb, sizeof tb, b);
  return std::strcmp(ta, tb) == 0;
}

// Below this magnitude the text of a value at any output precision stands for the value rounded to a
// unit of its last decimal, off by a small fraction of a unit at most.
constexpr double kTextExactBelow = 1e6;
// Values this many units of the last decimal apart never print alike.
constexpr double kTextUnitsApart = 4.0;

// True when formatOutputNumber gives a and b the same text. Only close pairs are printed: nearly every
// coordinate of a move either keeps its bits or moves by far more than a unit.
bool sameOutputText(double a, double b) {
  if (sameBits(a, b)) return true;
  // The fast rejection is used only below 1e6 in magnitude; with a scale of 1000, for example,
  // values 0.005 apart give 5 > 4 and return false without formatting.
  if (std::fabs(a) < kTextExactBelow && std::fabs(b) < kTextExactBelow &&
      std::fabs(a - b) * outputPrecision().scale > kTextUnitsApart)
    return false;
  // Large magnitudes, close pairs and non-finite values are settled by formatting both numbers.
  char ta[kOutputNumberSize], tb[kOutputNumberSize];
  formatOutputNumber(ta, a);
  formatOutputNumber(tb, b);
  return std::strcmp(ta, tb) == 0;
}

// The codes of one move kind: a position-only form and a with-axis form, each for the 31 and the
// 32 record.
struct MoveCodes {
  std::uint32_t position31, axis31, position32, axis32;
};
constexpr MoveCodes kRapidCodes{record_code::kRapid, record_code::kRapidAxis, record_code::kRapid32,
                                record_code::kRapidAxis32};
constexpr MoveCodes kFeedCodes{record_code::kFeedMove, record_code::kFeedMoveAxis, record_code::kFeedMove32,
                               record_code::kFeedMoveAxis32};

// Updates last and lastAxis in place, but only for the components whose text changed. It returns 1
// without sending anything when none changed, else the result of the 32 dispatch.
int sendMove(CycleRecord* cycle, const MoveCodes& codes, double* last, const double* next, double* lastAxis,
             const double* nextAxis) {
  std::uint32_t setFlags[3] = {0, 0, 0};
  std::uint32_t axisFlags[3] = {0, 0, 0};
  bool anyPosition = false, anyAxis = false;
  for (int c = 0; c < 3; ++c) {
    if (!sameOutputText(last[c], next[c])) {
      last[c] = next[c];
      setFlags[c] = 1;
      anyPosition = true;
    }
  }
  for (int c = 0; c < 3; ++c) {
    if (!sameAxisText(lastAxis[c], nextAxis[c])) {
      lastAxis[c] = nextAxis[c];
      axisFlags[c] = 1;
      anyAxis = true;
    }
  }
  if (!anyPosition && !anyAxis) return 1;

  using R = OutputRecord;
  OutputRecord r;
  // All three positions are always written, and the set flags mark which of them changed.
  r.setU32(R::kXSet, setFlags[0]);
  r.setU32(R::kYSet, setFlags[1]);
  r.setU32(R::kZSet, setFlags[2]);
  r.setF64(R::kX, next[0]);
  r.setF64(R::kY, next[1]);
  r.setF64(R::kZ, next[2]);
  // The axis fields and flags are filled only when some axis component changed, and the code then
  // switches to the axis form.
  if (anyAxis) {
    r.setU32(R::kISet, axisFlags[0]);
    r.setU32(R::kJSet, axisFlags[1]);
    r.setU32(R::kKSet, axisFlags[2]);
    r.setF64(R::kI, nextAxis[0]);
    r.setF64(R::kJ, nextAxis[1]);
    r.setF64(R::kK, nextAxis[2]);
  }
  r.setCode(anyAxis ? codes.axis31 : codes.position31);
  // The pair goes out under one hold of the lock: one hand-over instead of two, and the 32 record
  // always follows its 31 record.
  DispatchLock lock;
  // The result of the 31 dispatch is not kept; the caller sees only the 32 result.
  dispatchRecord(cycle, 31, &r);
  // The same record is reused with only its code changed, so both records carry identical fields.
  r.setCode(anyAxis ? codes.axis32 : codes.position32);
  return dispatchRecord(cycle, 32, &r);
}

// Shared by the auxiliary-contour and macro point emitters, which differ only in event number and
// code.
int sendPointRecord(CycleRecord* cycle, unsigned eventId, std::uint32_t code, double x, double y, double z) {
  OutputRecord r;
  r.setCode(code);
  r.setF64(OutputRecord::kPointX, x);
  r.setF64(OutputRecord::kPointY, y);
  r.setF64(OutputRecord::kPointZ, z);
  return dispatchRecord(cycle, eventId, &r);
}

// Layer texts hold at most 254 characters.
constexpr std::size_t kLayerTextWidth = 255;

int sendLayer(CycleRecord* cycle, std::uint32_t code, unsigned number, unsigned kind, const char* name,
              const char* label, const char* type) {
  OutputRecord r;
  r.setCode(code);
  fillLayerRecord(&r, number, kind, name, label, type);
  return dispatchRecord(cycle, 12, &r);
}

// A mark record carries only its mark number, placed in the layer-kind field.
int sendLayerMark(CycleRecord* cycle, unsigned mark) {
  OutputRecord r;
  r.setCode(record_code::kLayerMark);
  r.setU32(OutputRecord::kLayerKind, mark);
  return dispatchRecord(cycle, 12, &r);
}

// The body of both move emitters: they differ only in their four codes.
int sendMoveWithCodes(CycleRecord* cycle, const MoveCodes& codes, double& lastX, double& lastY, double& lastZ, double x,
                      double y, double z, double& lastI, double& lastJ, double& lastK, double i, double j, double k) {
  // Copies the six last values into arrays for sendMove to update, then writes them back, so the
  // caller's variables hold what was last sent.
  double last[3] = {lastX, lastY, lastZ}, lastAxis[3] = {lastI, lastJ, lastK};
  const double next[3] = {x, y, z}, nextAxis[3] = {i, j, k};
  int r = sendMove(cycle, codes, last, next, lastAxis, nextAxis);
  lastX = last[0], lastY = last[1], lastZ = last[2];
  lastI = lastAxis[0], lastJ = lastAxis[1], lastK = lastAxis[2];
  return r;
}

// Numbered layers carry a number and a null name; named layers carry number 0 and a name.
constexpr unsigned kNumberedLayer = 1;
constexpr unsigned kNamedLayer = 4;

// Parses the k of "comment_<k>" as "%d" prints it; 0 for any other name.
long commentNumber(const char* name) {
  static constexpr char kPrefix[] = "comment_";
  constexpr std::size_t n = sizeof kPrefix - 1;
  if (std::strncmp(name, kPrefix, n) != 0) return 0;
  const char* d = name + n;
  // The first digit must be 1 to 9, so an empty number or a leading zero such as "comment_07"
  // gives 0.
  if (*d < '1' || *d > '9') return 0;
  long k = 0;
  for (; *d; ++d) {
    // Any character other than a digit, such as in "comment_7x", gives 0, as does a value past
    // INT_MAX; only names that "%d" could have printed match.
    if (*d < '0' || *d > '9') return 0;
    k = k * 10 + (*d - '0');
    if (k > INT_MAX) return 0;
  }
  return k;
}

}  // namespace

// Errors are sent on event 0 as the name/value pair "error".
int sendErrorRecord(CycleRecord* cycle, const char* text) {
  OutputRecord r;
  r.setCode(record_code::kError);
  r.setNameValue("error", text);
  return dispatchRecord(cycle, 0, &r);
}

int sendCommentRecord(CycleRecord* cycle, const char* text) {
  OutputRecord r;
  r.setCode(record_code::kComment);
  r.setText(OutputRecord::kText, OutputRecord::kTextLen, text);
  return dispatchRecord(cycle, 2, &r);
}

int sendParameterRecord(CycleRecord* cycle, const char* name, const char* value) {
  OutputRecord r;
  r.setCode(record_code::kParameter);
  r.setNameValue(name, value);
  return dispatchRecord(cycle, 10, &r);
}

int sendAliasDef(CycleRecord* cycle, const char* alias, const char* baseAlias, const char* valueText,
                 const char* factorText) {
  // Joins the four parts with commas. A null part becomes empty, and a null or empty factor
  // becomes "1": alias "mm", a null base and value "2" give "mm,,2,1".
  std::string v = std::string(orEmpty(alias)) + "," + orEmpty(baseAlias) + "," + orEmpty(valueText) + "," +
                  (factorText && *factorText ? factorText : "1");
  return sendParameterRecord(cycle, "aliasDef", v.c_str());
}

// The five-axis switch is the parameter "tr", with "5X" for on and "5X0" for off.
int sendFiveAxisOn(CycleRecord* cycle) { return sendParameterRecord(cycle, "tr", "5X"); }
int sendFiveAxisOff(CycleRecord* cycle) { return sendParameterRecord(cycle, "tr", "5X0"); }

// Unlike a move, a feed is sent every time, to 31 then 32, each code with its own feed field; only
// the 32 result is returned.
int sendFeedRecord(CycleRecord* cycle, double feed) {
  OutputRecord r;
  r.setCode(record_code::kFeed);
  r.setF64(OutputRecord::kFeed3102, feed);
  dispatchRecord(cycle, 31, &r);
  r.setCode(record_code::kFeed32);
  r.setF64(OutputRecord::kFeed4002, feed);
  return dispatchRecord(cycle, 32, &r);
}

int sendMoveRecords(CycleRecord* cycle, double& lastX, double& lastY, double& lastZ, double x, double y, double z,
                    double& lastI, double& lastJ, double& lastK, double i, double j, double k) {
  // Uses the rapid codes; the Alt variant below differs only in using the feed-move codes.
  return sendMoveWithCodes(cycle, kRapidCodes, lastX, lastY, lastZ, x, y, z, lastI, lastJ, lastK, i, j, k);
}

int sendMoveRecordsAlt(CycleRecord* cycle, double& lastX, double& lastY, double& lastZ, double x, double y, double z,
                       double& lastI, double& lastJ, double& lastK, double i, double j, double k) {
  return sendMoveWithCodes(cycle, kFeedCodes, lastX, lastY, lastZ, x, y, z, lastI, lastJ, lastK, i, j, k);
}

int sendToolAxisRecord(CycleRecord* cycle, double x, double y, double z) {
  // Nested hypot gives the length. A vector not longer than kMinAxisLength, or one holding a NaN,
  // fails the test, sends nothing and returns 0.
  double len = std::hypot(std::hypot(x, y), z);
  if (!(len > kMinAxisLength)) return 0;
  char a[kOutputNumberSize], b[kOutputNumberSize], c[kOutputNumberSize];
  // Each component is divided by the length before formatting, so (0, 0, 2) is sent as the unit
  // axis (0, 0, 1), joined as "x,y,z".
  formatOutputNumber(a, x / len);
  formatOutputNumber(b, y / len);
  formatOutputNumber(c, z / len);
  // Sized for three formatted numbers, two commas and the terminator.
  char value[3 * kOutputNumberSize + 3];
  std::snprintf(value, sizeof value, "%s,%s,%s", a, b, c);
  OutputRecord r;
  r.setCode(record_code::kToolAxis);
  r.setNameValue("toolAxis", value);
  return dispatchRecord(cycle, 11, &r);
}

int sendInitialToolAxis(CycleRecord* cycle, double x, double y, double z) {
  const double in[3] = {x, y, z};
  double d[3], out[3];
  // The direction is turned by the tool frame, then by the inverse of the NC frame; only rotation
  // is applied, with no translation.
  frameRotateDirection(d, cycle->toolFrame, in);
  // A frame with dependent axes inverts to the identity: the direction is sent as it is.
  double ncInverse[16];
  frameInvert(ncInverse, cycle->ncFrame);
  frameRotateDirection(out, ncInverse, d);
  return sendToolAxisRecord(cycle, out[0], out[1], out[2]);
}

void sendComments(CycleRecord* cycle) {
  const char* last = variableListFind(cycle->jobVariables, "lastComment");
  if (!last) return;
  // A missing, non-numeric or below-1 count sends nothing, since strtol gives 0 for text without a
  // number.
  long n = std::strtol(last, nullptr, 10);
  if (n < 1) return;
  // One pass over the list instead of one lookup per number: "lastComment" may be any size.
  std::vector<std::pair<long, const char*>> comments;
  for (JobVariable* v = cycle->jobVariables; v; v = v->next) {
    if (!v->name) continue;
    long k = commentNumber(v->name);
    // Names that are not "comment_<k>", or whose k passes the count, are dropped: with a count of
    // 3 and comment_5, comment_2 and comment_1 present, comment_1 and comment_2 are sent.
    if (k >= 1 && k <= n) comments.emplace_back(k, v->value);
  }
  // Sorted by number, so the comments go out in numeric order whatever the order of the list;
  // missing numbers are simply skipped.
  std::sort(comments.begin(), comments.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [k, text] : comments) sendCommentRecord(cycle, text);
}

int sendAuxContourBegin(CycleRecord* cycle, const char* name, const char* comment, const char* text) {
  std::string value;
  // Builds "cmnt[comment] u[text]". A null or empty part is left out along with its space, so with
  // neither part the value is empty.
  if (comment && *comment) value = std::string("cmnt[") + comment + "]";
  if (text && *text) {
    if (!value.empty()) value += " ";
    value += std::string("u[") + text + "]";
  }
  OutputRecord r;
  r.setCode(record_code::kAuxContourBegin);
  r.setNameValue(name, value.c_str());
  return dispatchRecord(cycle, 41, &r);
}

// The auxiliary contour begin, end and point records all go to event 41.
int sendAuxContourEnd(CycleRecord* cycle) {
  OutputRecord r;
  r.setCode(record_code::kAuxContourEnd);
  return dispatchRecord(cycle, 41, &r);
}

int sendAuxContourFirstPoint(CycleRecord* cycle, double x, double y, double z) {
  return sendPointRecord(cycle, 41, record_code::kAuxContourFirstPoint, x, y, z);
}

int sendAuxContourPoint(CycleRecord* cycle, double x, double y, double z) {
  return sendPointRecord(cycle, 41, record_code::kAuxContourPoint, x, y, z);
}

int sendMacroPointRecord(CycleRecord* cycle, int flag, double x, double y, double z) {
  // A flag of 0 sends the first-point code and any other flag a following-point code, on event 36
  // instead of 41.
  return sendPointRecord(cycle, 36, flag ? record_code::kAuxContourPoint : record_code::kAuxContourFirstPoint, x, y, z);
}

void fillLayerRecord(OutputRecord* record, unsigned number, unsigned kind, const char* name, const char* label,
                     const char* type) {
  using R = OutputRecord;
  record->setU32(R::kLayerNumber, number);
  record->setU32(R::kLayerKind, kind);
  record->setText(R::kLayerName, kLayerTextWidth, name);
  record->setText(R::kLayerLabel, kLayerTextWidth, label);
  record->setText(R::kLayerType, kLayerTextWidth, type);
}

int sendLayerNumberBegin(CycleRecord* cycle, unsigned number, const char* label, const char* type) {
  return sendLayer(cycle, record_code::kLayerBegin, number, kNumberedLayer, nullptr, label, type);
}

int sendLayerNumberEnd(CycleRecord* cycle, unsigned number, const char* label, const char* type) {
  return sendLayer(cycle, record_code::kLayerEnd, number, kNumberedLayer, nullptr, label, type);
}

int sendLayerBegin(CycleRecord* cycle, const char* name, const char* label, const char* type) {
  // A null or empty name sends nothing and returns 0; numbered layers have no such check.
  if (!name || !*name) return 0;
  return sendLayer(cycle, record_code::kLayerBegin, 0, kNamedLayer, name, label, type);
}

int sendLayerEnd(CycleRecord* cycle, const char* name, const char* label, const char* type) {
  if (!name || !*name) return 0;
  return sendLayer(cycle, record_code::kLayerEnd, 0, kNamedLayer, name, label, type);
}

// The job end goes on event 12, like the layer records.
int sendJobEndRecord(CycleRecord* cycle) {
  OutputRecord r;
  r.setCode(record_code::kJobEnd);
  return dispatchRecord(cycle, 12, &r);
}

// Fixed mark numbers 113, 114 and 115, each sent on event 12.
int sendLayerMark113(CycleRecord* cycle) { return sendLayerMark(cycle, 113); }
int sendLayerMark114(CycleRecord* cycle) { return sendLayerMark(cycle, 114); }
int sendLayerMark115(CycleRecord* cycle) { return sendLayerMark(cycle, 115); }

}  // namespace kx
