// Rational B-spline curve and surface records of the shape-classification library (hub and shroud
// surfaces), their evaluation on normalised parameters in [0, 1], the library's tolerance table and
// its optional message sink.
//
// Evaluation maps a normalised parameter p to the knot parameter (1 - p) k[ord - 1] + p k[n - ord].
// Values within [-1e-7, 1.0000001] are used unchanged; beyond, a periodic direction (periodic flag
// set or origForm 2) takes the fractional part and any other is limited to 0 or 1. A parameter
// whose span cannot be found falls back to the first span with a message: evaluation never fails.
//
// Records carry their own scratch arrays: one evaluation per record at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace kx {

struct RatBSplSurf;
struct RatBSplCurve;

// The message sink. Messages read "%d,%d,%d" (severity, facility, number); the linearisation's
// "%d,%d,%d,%lf,%lf" appends the tolerance and the deviation reached. Nothing in the system installs
// one: results are the same with and without it.
struct GeomMessageFacility {
  const char* className = "GeomMessageFacility";
  void* userData = nullptr;                                // the installer's own
  void (*send)(int facility, const char* text) = nullptr;  // the slot a message goes to
};

// Facility numbers of the messages.
inline constexpr int kRbspFacilityCurve = 10001;
inline constexpr int kRbspFacilitySurface = 10002;
inline constexpr int kRbspFacilityLinearize = 10003;

// Process-wide settings of the library. Written on the host's thread before a classification (the
// fillet computation sets the tolerances before each test; tests install a sink); only read by the
// computations, never written by them (what a call reports comes back as its result).
struct RatBSplState {
  // 0: axis tolerance, 1: pole tolerance, 2: largest admissible circle radius of the revolution
  // test; 3: stored, read by nothing.
  double tolerance[4] = {0.0, 0.0, 1000.0, 0.0};
  // Allowance on the swept angle of a fitted circle (curveLinearizerSetTolerance).
  double linearizerTolerance = 1e-6;
  GeomMessageFacility* facility = nullptr;  // not owned
};
RatBSplState& ratBSplState();

// Index 0..3: stores the value and returns the previous one; another index: -1e11, nothing changed.
double ratBSplSetTolerance(int index, double value);
// Hands the text to the installed sink's slot; nothing without one.
void geomMessageSend(int facility, const char* text);

using RatBSplSurfDestroyFn = void (*)(RatBSplSurf* surface);
using RatBSplSurfPrintFn = void (*)(const RatBSplSurf* surface);
using RatBSplCurveDestroyFn = void (*)(RatBSplCurve* curve);
using RatBSplCurvePrintFn = void (*)(const RatBSplCurve* curve);

void ratBSplSurfDestroy(RatBSplSurf* surface);
void ratBSplSurfPrint(const RatBSplSurf* surface);
void ratBSplCurveDestroy(RatBSplCurve* curve);
void ratBSplCurvePrint(const RatBSplCurve* curve);

// Control net of (noPointsu - ordu) x (noPointsv - ordv) points held in arrays of noPointsu x
// noPointsv entries: entry (i, j) at i * noPointsv + j; the entries outside the net stay zero.
struct RatBSplSurf {
  const char* className = "RatBSplSurf";
  int ordu = -1;
  int ordv = -1;
  int noPointsu = -1;  // knots in u
  int noPointsv = -1;
  std::vector<double> points;  // 3 per entry
  std::vector<double> weights;
  std::vector<double> knotsu;
  std::vector<double> knotsv;
  std::vector<double> scratchPoints[2];   // max(noPointsu, noPointsv) points each
  std::vector<double> scratchWeights[2];  // max(noPointsu, noPointsv) + 2 each
  int periodicu = 0;                      // no operation sets these
  int periodicv = 0;
  int isRational = 0;
  int periodu = -1;  // period, knotRange, multPts: kept and swapped, read by nothing
  double knotRangeu = 0.0;
  int multPtsu = 0;
  int periodv = -1;
  double knotRangev = 0.0;
  int multPtsv = 0;
  int origFormu = 0;  // 2 periodic (closed), 1 open, 0 before creation
  int origFormv = 0;
  double spare = 0.0;  // read by nothing
  int isOffsetSurf = 0;
  double offset = 0.0;
  std::int8_t nrmOri = 1;  // +1 or -1: the side the normal points to
  RatBSplSurfDestroyFn destroy = ratBSplSurfDestroy;
  RatBSplSurfPrintFn print = ratBSplSurfPrint;

  int controlsU() const { return noPointsu - ordu; }
  int controlsV() const { return noPointsv - ordv; }
  std::size_t entry(int i, int j) const {
    return static_cast<std::size_t>(i) * static_cast<std::size_t>(noPointsv) + static_cast<std::size_t>(j);
  }
  double* point(int i, int j) { return &points[3 * entry(i, j)]; }
  const double* point(int i, int j) const { return &points[3 * entry(i, j)]; }
};

// noPoints - ord control points in arrays of noPoints entries.
struct RatBSplCurve {
  const char* className = "RatBSplCurve";
  int ord = -1;
  int noPoints = -1;           // knots
  std::vector<double> points;  // 3 per entry
  std::vector<double> weights;
  std::vector<double> knots;
  int period = -1;  // period, knotRange, multPts: kept, read by nothing
  double knotRange = 0.0;
  int multPts = 0;
  std::vector<double> scratchPoints;   // 3 noPoints + 6
  std::vector<double> scratchWeights;  // noPoints + 2
  int isRational = 0;
  int isClosed = 0;
  int isPeriodic = 0;  // isPeriodic or origForm 2: periodic for evaluation
  int origForm = 0;
  RatBSplCurveDestroyFn destroy = ratBSplCurveDestroy;
  RatBSplCurvePrintFn print = ratBSplCurvePrint;

  int controls() const { return noPoints - ord; }
  double* point(int i) { return &points[3 * static_cast<std::size_t>(i)]; }
  const double* point(int i) const { return &points[3 * static_cast<std::size_t>(i)]; }
};

struct RatBSplSurfDeleter {
  void operator()(RatBSplSurf* s) const;
};
struct RatBSplCurveDeleter {
  void operator()(RatBSplCurve* c) const;
};
using RatBSplSurfPtr = std::unique_ptr<RatBSplSurf, RatBSplSurfDeleter>;
using RatBSplCurvePtr = std::unique_ptr<RatBSplCurve, RatBSplCurveDeleter>;

// --- surfaces (the caller frees what it receives with ratBSplSurfFree) ------------------------
// Zero-filled record of those sizes; null when memory is lacking or the sizes admit no net
// (an order below 1, fewer control points than the order).
RatBSplSurf* ratBSplSurfAlloc(int ordu, int ordv, int noPointsu, int noPointsv);
// Record with the knots (noPointsu and noPointsv values), the net's points (3 doubles each) and
// weights (null: non-rational, all 1.0). Layout 0: source point (i, j) at i (noPointsv - ordv) + j;
// otherwise at j (noPointsu - ordu) + i. A periodic flag makes that origForm 2. Null on failure.
RatBSplSurf* ratBSplSurfCreate(int ordu, int ordv, int noPointsu, int noPointsv, const double* knotsu,
                               const double* knotsv, const double* points, const double* weights, int layout,
                               int periodicu, int periodicv);
// Empties the fields (sizes -1, no arrays) without freeing the record.
void ratBSplSurfInit(RatBSplSurf* surface);
// Destroy slot, then the record; null allowed.
void ratBSplSurfFree(RatBSplSurf* surface);
// New record with u and v exchanged, or null.
RatBSplSurf* ratBSplSurfSwapUV(const RatBSplSurf* surface);
// Curve along v through control row i (0 .. noPointsu - ordu - 1), or along u through column j;
// null for another index or lacking memory.
RatBSplCurve* ratBSplSurfRowCurve(const RatBSplSurf* surface, int i);
RatBSplCurve* ratBSplSurfColumnCurve(const RatBSplSurf* surface, int j);
// Evaluation at normalised (u, v); the record's scratch is used. Each returns the severity of the
// last message of severity 1 or 2 it sent (2: a span not found, the first one taken), 0 for none.
int ratBSplSurfPoint(RatBSplSurf* surface, double u, double v, double* out);
// Derivatives with respect to the knot parameters.
int ratBSplSurfDerivU(RatBSplSurf* surface, double u, double v, double* out);
// Zero (severity 2) for an order of 30 or more in either direction.
int ratBSplSurfDerivV(RatBSplSurf* surface, double u, double v, double* out);
// Su x Sv, made unit when longer than 1e-10.
int ratBSplSurfNormal(RatBSplSurf* surface, double u, double v, double* out);
// The diagnostic dump of the print slot (standard output) into any stream.
void ratBSplSurfDump(const RatBSplSurf& surface, std::FILE* out);

// --- curves (the caller frees what it receives with ratBSplCurveFree) -------------------------
// Zero-filled record; null (messages 564 arrays, 590 record, both of severity 1) when memory is
// lacking or the sizes admit no curve.
RatBSplCurve* ratBSplCurveAlloc(int ord, int noPoints);
// Copy of every field; null (message 2647, severity 1) on failure.
RatBSplCurve* ratBSplCurveCopy(const RatBSplCurve* curve);
void ratBSplCurveInit(RatBSplCurve* curve);
void ratBSplCurveFree(RatBSplCurve* curve);
// Point at normalised t; the record's scratch is used. The severity as ratBSplSurfPoint.
int ratBSplCurvePoint(RatBSplCurve* curve, double t, double* out);
// The diagnostic dump of the print slot (appended to "rbsptmp.out") into any stream.
void ratBSplCurveDump(const RatBSplCurve& curve, std::FILE* out);

// --- kernels -------------------------------------------------------------------------------
// Rational de Boor point of span `span` at knot parameter t: points (3 each) and weights indexed by
// control index, so the span reads entries span - ord + 1 .. span. Scratch: 3 ord and ord doubles.
// Writes the weight; a weight below 1e-12 in magnitude, or an order below 2, gives the origin.
void ratDeBoorPoint(const double* points, const double* weights, const double* knots, int ord, int span, double t,
                    double* scratchPoints, double* scratchWeights, double* weightOut, double* out);
// First derivative of the same rational curve (zero where the point is the origin or the order is
// above 30).
void ratDeBoorDeriv(const double* points, const double* weights, const double* knots, int ord, int span, double t,
                    double* scratchPoints, double* scratchWeights, double* weightOut, double* out);
// First span i in ord - 1 .. noPoints - ord - 1 longer than 1e-12 with k[i] - eps <= t < k[i + 1] +
// eps, eps growing from 1e-9 to 1e-3 by tens; kNoKnotSpan when none.
inline constexpr int kNoKnotSpan = -1;
int knotSpanTolerant(const double* knots, int noPoints, int ord, double t);

}  // namespace kx
