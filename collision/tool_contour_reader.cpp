#include "collision/tool_contour_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "geom/alloc_hook.h"
#include "geom/messages.h"
#include "geom/mirror_transform.h"
#include "geom/segment2d.h"
#include "geom/tolerances.h"
#include "geom/vec3.h"
#include "geom/work_frames.h"
#include "model/tqd_file.h"
#include "model/tqd_reader.h"
#include "model/tqd_reader_kits.h"
#include "model/tqd_variables.h"
#include "platform/c_locale.h"

namespace kx {

namespace {

// Room of a new contour's point list.
constexpr int kContourPointCapacity = 1000;
// Arcs of a smaller radius are points: they add nothing.
constexpr double kMinArcRadius = 0.0001;
// Smallest step angle of an arc (radians): bounds the point count whatever the tolerance.
constexpr double kMinArcStep = 0.001;
// Shortest chord of an arc step: points closer than the geometric tolerance count as one, so a small
// radius gets no more steps than its length holds.
constexpr double kMinArcChord = kGeomTol;
// Points of one reading. A holder outline needs a few thousand; the budget is 30 full circles at the
// finest step (about 10 MB), so a file of many large arcs is refused before it costs more.
constexpr long kMaxReadingPoints = 200000;
constexpr int kReadErrorLevel = 9;
// A remaining sweep up to this (radians) is covered by the step to the end point.
constexpr double kArcEndTol = 0.0001;
// The mirror flag of the tool contour reader.
constexpr int kContourMirrorFlag = 5;
// Groups of the axis names: start, end, centre.
constexpr int kStart = 0, kEnd = 1, kCentre = 2;

// A finite number at the start of the text (leading blanks skipped, trailing text ignored).
bool parseNumber(const char* text, double* out) {
  if (!text) return false;
  const char* end = nullptr;
  const double v = parseDoubleC(text, &end);
  if (end == text || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

const char* axisName(const TqdAxisNames& names, int group, int axis) { return names.names[1 + 3 * group + axis]; }

// State of one reading.
struct ContourReading {
  double surface = 0.0;
  double depth = 0.0;
  double coords[3][3] = {};  // by group and axis; a text that does not convert keeps its value
  std::string previousEnd[3];
  bool hasContour = false;
  std::string name;
  Point3ListPtr points;
  Profile* first = nullptr;
  Profile* last = nullptr;
  long finishedPoints = 0;  // points of the contours already made profiles
};

// False (after the message) once the reading holds more points than its budget.
bool withinBudget(const ContourReading& r, const char* file) {
  if (r.finishedPoints + (r.points ? r.points->count : 0) <= kMaxReadingPoints) return true;
  char text[kMessageTextLimit + 1];
  formatC(text, sizeof text, "more than %ld contour points in %s", kMaxReadingPoints, file ? file : "");
  messageNumberText(kReadErrorLevel, kFreeTextMessageId, "* Error: Read error in %s", text);
  return false;
}

// Coordinates of groups 0 .. groups-1 from the statement, defaulting to the previous end's texts.
void takeCoordinates(ContourReading& r, const TqdStatement& statement, int groups, char* direction) {
  TqdAxisNames names;
  tqdAxisNamesInit(&names, r.previousEnd[0].c_str(), r.previousEnd[1].c_str(), r.previousEnd[2].c_str());
  tqdAxisNamesFromArgs(&names, &statement);
  for (int axis = 0; axis < 3; ++axis) r.previousEnd[axis] = axisName(names, kEnd, axis);
  for (int g = 0; g < groups; ++g)
    for (int axis = 0; axis < 3; ++axis) parseNumber(axisName(names, g, axis), &r.coords[g][axis]);
  if (direction) *direction = names.names[0][0];
}

// The current contour becomes a profile at the end of the list. False when memory runs out.
bool finishContour(ContourReading& r, int worldFlag, bool reverse) {
  r.hasContour = false;
  Point3ListPtr points = std::move(r.points);
  const std::string name = std::move(r.name);
  if (!points || points->count < 1) return true;
  r.finishedPoints += points->count;
  Profile* p = toolContourToProfile(points.get(), r.surface, r.depth, worldFlag);
  if (!p) return false;
  if (reverse) profileReverse(p);
  const std::size_t n = std::min(name.size(), sizeof p->fileName - 1);
  std::memcpy(p->fileName, name.data(), n);
  p->fileName[n] = '\0';
  (r.last ? r.last->next : r.first) = p;
  r.last = p;
  return true;
}

void mapPoint(const double* in, double* out, int worldFlag) {
  vec3Copy(out, in);
  if (!worldFlag) return;
  if (mirrorFlag(kContourMirrorFlag)) mirrorPoint(out);
  worldToCalc(out);
}

// Reads the statements; false when the reading stopped on a fault (syntax error, memory).
bool readStatements(std::FILE* stream, const char* file, double tol, int worldFlag, bool reverse,
                    TqdVarTable* variables, ContourReading& r) {
  ToolContourFrame& frame = toolContourFrame();
  TqdStatement statement;
  int read = 0;
  while ((read = tqdReadStatement(stream, &statement)) == 1) {
    const std::string& name = statement.name;
    switch (statement.kind) {
      case 'v': {
        const char* value = statement.label.c_str();
        tqdVarSet(variables, name.c_str(), value);
        double v = 0.0;
        if (name == "surface") r.surface = parseNumber(value, &v) ? v : 0.0;
        if (name == "depth") r.depth = parseNumber(value, &v) ? v : 0.0;
        if (name == "Cs_o") toolContourParseVector(value, frame.origin);
        if (name == "Cs_x") toolContourParseVector(value, frame.xAxis);
        if (name == "Cs_y") toolContourParseVector(value, frame.yAxis);
        if (name == "Cs_z") toolContourParseVector(value, frame.zAxis);
        break;
      }
      case '{':
        if (!tqdVarPushScope(variables)) return false;
        break;
      case '}':
        tqdVarPopScope(variables);
        if (r.hasContour && !finishContour(r, worldFlag, reverse)) return false;
        break;
      case 'o':
        if (name == "Contour") {
          r.points.reset(point3ListCreate(kContourPointCapacity));
          if (!r.points) return false;
          r.name = statement.label;
          r.hasContour = true;
        } else if (name == "L" && r.hasContour) {
          takeCoordinates(r, statement, 2, nullptr);
          if (!toolContourAddSegment(r.coords[kStart], r.coords[kEnd], r.points.get(), worldFlag)) return false;
          if (!withinBudget(r, file)) return false;
        } else if (name == "A" && r.hasContour) {
          char direction = 0;
          takeCoordinates(r, statement, 3, &direction);
          const double(&c)[3][3] = r.coords;
          if (!toolContourAddArc(r.points.get(), tol, c[kStart][0], c[kStart][1], c[kEnd][0], c[kEnd][1], c[kEnd][2],
                                 c[kCentre][0], c[kCentre][1], worldFlag, direction))
            return false;
          if (!withinBudget(r, file)) return false;
        }
        break;
      default:
        break;
    }
  }
  if (read < 0) {
    tqdReportSyntaxError(file);
    return false;
  }
  return true;
}

}  // namespace

ToolContourFrame& toolContourFrame() {
  static ToolContourFrame frame;
  return frame;
}

Profile* readToolContours(const char* file, double tol, int worldFlag, int* status) {
  if (status) *status = kToolContoursFailed;
  mat4Identity(toolContourFrame().matrix);
  const bool reverse = mirrorFlag(kContourMirrorFlag) != 0 && mirrorOrientation() < 0;
  TqdFileHeader header;
  std::FILE* stream = tqdOpen(file, &header);
  if (!stream) return nullptr;
  TqdVarTable* variables = tqdVarTableCreate();
  ContourReading r;
  bool complete = false;
  if (variables) {
    try {
      complete = readStatements(stream, file, tol, worldFlag, reverse, variables, r);
    } catch (const std::bad_alloc&) {
      complete = false;
    }
  }
  tqdVarTableFree(variables);
  tqdCloseOwned(stream);
  if (status) *status = !complete ? kToolContoursFailed : (r.first ? kToolContoursRead : kToolContoursNone);
  return r.first;
}

int toolContourAddSegment(const double a[3], const double b[3], Point3List* points, int worldFlag) {
  if (!points) return 0;
  double p[3];
  if (points->count == 0) {
    mapPoint(a, p, worldFlag);
    if (point3ListAppend(points, p) != 1) return 0;
  }
  mapPoint(b, p, worldFlag);
  return point3ListAppend(points, p) == 1 ? 1 : 0;
}

int toolContourAddArc(Point3List* points, double tol, double xs, double ys, double xe, double ye, double z, double xc,
                      double yc, int worldFlag, char direction) {
  const double r = std::hypot(xs - xc, ys - yc);
  if (!(r >= kMinArcRadius)) return 1;
  const bool clockwise = direction == '-';
  double sweep = turnAngle2D(xs, ys, xc, yc, xe, ye) + kPi;
  if (clockwise) sweep -= kTwoPi;
  double h = 2.0 * safeAcos((r - tol) / r);
  if (!(h >= kMinArcStep)) h = kMinArcStep;
  if (h * r < kMinArcChord) h = kMinArcChord / r;
  const double step = clockwise ? -h : h;
  const double u0 = (xs - xc) / r, u1 = (ys - yc) / r;
  double previous[3] = {xs, ys, z};
  double next[3] = {xe, ye, z};
  const double limit = std::fabs(sweep) - kArcEndTol;
  // The step count is bounded by 2 pi / kMinArcStep whatever the tolerance, and by the arc's length
  // over kMinArcChord whatever the radius.
  for (int k = 1;; ++k) {
    const bool last = !(k * h <= limit);
    if (last) {
      next[0] = xe;
      next[1] = ye;
    } else {
      const double c = std::cos(k * step), s = std::sin(k * step);
      next[0] = xc + r * (u0 * c - u1 * s);
      next[1] = yc + r * (u0 * s + u1 * c);
    }
    if (!toolContourAddSegment(previous, next, points, worldFlag)) return 0;
    if (last) return 1;
    vec3Copy(previous, next);
  }
}

Profile* toolContourToProfile(const Point3List* points, double surface, double depth, int worldFlag) {
  if (!points || points->count < 1) return nullptr;
  ToolContourFrame& frame = toolContourFrame();
  if (worldFlag) {
    Mat4 rotation, translation;
    mat4FromAxes(frame.xAxis, frame.yAxis, frame.zAxis, rotation);
    mat4Translation(frame.origin, translation);
    mat4Multiply(rotation, translation, frame.matrix);
  } else {
    mat4Identity(frame.matrix);
  }
  const int n = points->count;
  auto xy = tryAllocArray<Point2>(static_cast<std::size_t>(n) + 1);
  auto z = tryAllocArray<double>(static_cast<std::size_t>(n) + 1);
  if (!xy || !z) return nullptr;
  for (int i = 0; i < n; ++i) {
    double p[3];
    mat4TransformPoint(points->items[i].data(), frame.matrix, p);
    xy[i] = {p[0], p[1]};
    z[i] = p[2];
  }
  Profile* profile = profileCreate(xy.get(), n, 'p');
  if (!profile) return nullptr;
  profileAdoptPoints(profile, std::move(xy));
  profile->z = std::move(z);
  profile->fitLow = surface;
  profile->fitHigh = surface - depth;
  return profile;
}

int toolContourParseVector(const char* text, double v[3]) {
  if (!text) return kVectorNoComma;
  const char* p = text;
  for (int i = 0; i < 3; ++i) {
    parseNumber(p, &v[i]);
    if (i == 2) break;
    const char* comma = std::strchr(p, ',');
    if (!comma) return kVectorNoComma;
    p = comma + 1;
  }
  return kVectorParsed;
}

}  // namespace kx
