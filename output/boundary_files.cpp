#include "output/boundary_files.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "geom/messages.h"
#include "geom/mirror_transform.h"
#include "geom/segment2d.h"
#include "geom/tolerances.h"
#include "geom/work_frames.h"
#include "model/tqd_file.h"
#include "model/tqd_reader.h"
#include "model/tqd_reader_kits.h"
#include "model/tqd_variables.h"
#include "platform/c_locale.h"
#include "platform/platform.h"
#include "settings/cycle_parameters.h"

namespace kx {

namespace {

// An arc whose start lies this close to its centre has no radius to step along.
constexpr double kArcMinRadius = 1e-4;
// Beyond this radius the job's step angle would give chords too long: ten times finer.
constexpr double kArcLargeRadius = 1000.0;
// Smallest step in radians, so that a zero step angle still ends.
constexpr double kArcMinStep = 0.001;
// Shortest chord of a step: points closer than the geometric tolerance count as one (and six
// decimals would print them alike), so a small radius gets no more lines than its length holds.
constexpr double kArcMinChord = kGeomTol;
// The last step is taken to the end point itself once the rest of the sweep is below this.
constexpr double kArcSweepSlack = 1e-4;
// The mirror switch that covers boundary files.
constexpr int kMirrorFlagBoundary = 4;
constexpr int kFailedFileLevel = 9;

struct KindFile {
  const char* extension;
  const char* header;
  int tempSlot;
};

// Kinds 1, 3, 5 and 6; profiles take "prf" and "pr2" by their count.
const KindFile* kindFile(int kind, int count) {
  static const KindFile kBnd{"bnd", "**BND %d\n", kTempFileBnd};
  static const KindFile kPrf{"prf", "**PRF %d\n", kTempFilePrf};
  static const KindFile kPr2{"pr2", "**PRF %d\n", kTempFilePr2};
  static const KindFile kSnc{"snc", "**SYN %d\n", kTempFileSnc};
  static const KindFile kTrc{"trc", "**PRF %d\n", kTempFileTrc};
  switch (kind) {
    case kBndBoundary:
      return &kBnd;
    case kBndProfile:
      return count == 1 ? &kPrf : (count == 2 ? &kPr2 : nullptr);
    case kBndSynch:
    case kBndSegment:
      return &kSnc;
    case kBndInclination:
      return &kTrc;
    default:
      return nullptr;
  }
}

// Whether tempFileName can hold the whole name: the directory, a '/' where it needs one, the process
// id, '.' and the extension.
bool tempNameFits(const std::string& directory, const char* extension) {
  bool separator = !directory.empty() && directory.back() != '/' && directory.back() != '\\';
  std::size_t n = directory.size() + (separator ? 1 : 0) + std::to_string(platform::processId()).size() + 1 +
                  std::strlen(extension);
  return n < sizeof(Common3dParams::tempFiles[0]);
}

// Calculation frame to world, unmirrored when asked.
void toWorld(const double* in, double* out) {
  out[0] = in[0];
  out[1] = in[1];
  out[2] = in[2];
  calcToWorld(out);
  if (mirrorFlag(kMirrorFlagBoundary)) unmirrorPoint(out);
}

// "%.6f" in the C locale whatever the host set; a number of any size fits.
std::string fixed6(double v) {
  char buf[400];
  int n = formatC(buf, sizeof buf, "%.6f", v);
  return n < 0 ? std::string("0.000000") : std::string(buf);
}

// Room for n more lines in the open file; past the bound the file is removed and its name cleared,
// so that the computation reads no cut contour and the run's end removes nothing else.
bool takeLines(BoundaryFileState& state, long n) {
  if (state.openSlot < 0) return true;
  long& lines = state.lines[state.openSlot];
  if (lines <= kBndMaxFileLines - n) {
    lines += n;
    return true;
  }
  std::fclose(state.file);
  state.file = nullptr;
  char* name = state.cycle->params.tempFiles[state.openSlot];
  platform::removeFile(name);
  name[0] = '\0';
  state.dropped[state.openSlot] = true;
  if (state.openSlot == kTempFileSnc) state.cycle->params.synchronisationFileOpened = 0;
  state.openSlot = -1;
  messageFormatInt(kFailedFileLevel, "* Contour of kind %d dropped: its file passes its line bound", state.openKind);
  return false;
}

void writePoint(std::FILE* f, const char* letters, const double* calc) {
  double w[3];
  toWorld(calc, w);
  std::string line;
  for (int i = 0; i < 3; ++i) {
    if (i) line += ' ';
    line += letters[i];
    line += fixed6(w[i]);
  }
  std::fputs(line.c_str(), f);
}

// A coordinate name as a number: false (the caller keeps its value) when the text does not begin
// with a finite number.
bool readCoordinate(const char* name, double& value) {
  const char* end = name;
  double v = parseDoubleC(name, &end);
  if (end == name || !std::isfinite(v)) return false;
  value = v;
  return true;
}

const char* axisName(const TqdAxisNames& names, int group, int axis) { return names.names[1 + 3 * group + axis]; }

// The contour kind a "Contour" label selects.
int kindFromLabel(const std::string& label) {
  if (label.empty() || label == "profile") return kBndProfile;
  if (label == "boundary") return kBndBoundary;
  if (label == "synch") return kBndSynch;
  if (label == "point") return kBndPoint;
  if (label == "inclination") return kBndInclination;
  if (label == "segment") return kBndSegment;
  return kBndNone;
}

// The kind a "3Dtype" value selects; -1 for a value that changes nothing.
int kindFromType(const std::string& value) {
  if (value == "boundary") return kBndBoundary;
  if (value == "profile") return kBndProfile;
  if (value == "synch") return kBndSynch;
  if (value == "inclination") return kBndInclination;
  if (value == "segment") return kBndSegment;
  if (value == "point") return kBndPoint;
  return -1;
}

// The reading of one geometry source: the coordinates an element leaves for the next one.
struct SourceReader {
  BoundaryFileState state;
  int kind = kBndNone;
  char previousEnd[3][kTqdAxisNameLength + 1] = {};
  double start[3] = {0, 0, 0};
  double end[3] = {0, 0, 0};
  double centre[2] = {0, 0};

  void variable(TqdVarTable* table, const TqdStatement& s) {
    tqdVarSet(table, s.name.c_str(), s.label.c_str());
    Common3dParams& p = state.cycle->params;
    if (s.name == "surface") {
      p.surface = parseFiniteNumber(s.label.c_str(), nullptr);
    } else if (s.name == "depth") {
      p.depth = parseFiniteNumber(s.label.c_str(), nullptr);
    } else if (s.name == "3Dtype") {
      int k = kindFromType(s.label);
      if (k < 0) return;
      kind = k;
      if (k != kBndPoint) bndFileOpen(state, k);
    } else if (s.name == "sideOfCompensation" && kind == kBndProfile) {
      if (s.label == "rightOfContour") p.sideOfCompensation = 1;
      if (s.label == "leftOfContour") p.sideOfCompensation = 0;
    }
  }

  void element(const TqdStatement& s) {
    TqdAxisNames names;
    tqdAxisNamesInit(&names, previousEnd[0], previousEnd[1], previousEnd[2]);
    tqdAxisNamesFromArgs(&names, &s);
    for (int a = 0; a < 3; ++a) {
      std::memcpy(previousEnd[a], axisName(names, 1, a), sizeof previousEnd[a]);
      readCoordinate(axisName(names, 0, a), start[a]);
      readCoordinate(axisName(names, 1, a), end[a]);
    }
    if (s.name == "L") {
      if (kind == kBndSynch || kind == kBndSegment)
        bndWritePair(state, start, end);
      else
        bndWriteSegment(state, start, end);
    } else if (s.name == "A") {
      readCoordinate(axisName(names, 2, 0), centre[0]);
      readCoordinate(axisName(names, 2, 1), centre[1]);
      bndWriteArc(state, names.names[0][0], start, end, centre);
    } else {
      Common3dParams& p = state.cycle->params;
      for (int a = 0; a < 3; ++a) p.startPoint[a] = start[a];
      p.startPointGiven = 1;
    }
  }

  // 1 at the end of the input, -1 on a syntax error.
  int run(std::FILE* stream, TqdVarTable* table) {
    TqdStatement s;
    int r;
    while ((r = tqdReadStatement(stream, &s)) == 1) {
      switch (s.kind) {
        case '{':
          kind = kBndNone;
          tqdVarPushScope(table);
          break;
        case '}':
          tqdVarPopScope(table);
          bndFileClose(state);
          break;
        case 'v':
          variable(table, s);
          break;
        case 'o':
          if (s.name == "Contour")
            kind = kindFromLabel(s.label);
          else if (s.name == "L" || s.name == "A" || s.name == "P")
            element(s);
          break;
        default:
          break;
      }
    }
    tqdStatementClear(&s);
    return r == 0 ? 1 : -1;
  }
};

// The file the step reads: in PCF mode the source the output set-up kept before it named the
// output geometry; otherwise the geometry name.
std::string sourceName(CycleRecord* cycle) {
  if (cycle->pcfMode)
    if (const char* kept = variableListFind(cycle->jobVariables, "sourceGeometry")) return kept;
  return cycle->params.geoSource;
}

}  // namespace

int bndFileOpen(BoundaryFileState& state, int kind) {
  bndFileClose(state);
  if (kind != kBndBoundary && kind != kBndProfile && kind != kBndSynch && kind != kBndInclination &&
      kind != kBndSegment)
    return 1;
  int number = ++state.count[kind];
  const KindFile* kf = kindFile(kind, number);
  if (!kf) {
    messageFormatInt(kMessageVerbose, "* Contour of kind %d dropped: only two profiles are kept", kind);
    return 0;
  }
  char* name = state.cycle->params.tempFiles[kf->tempSlot];
  if (state.dropped[kf->tempSlot]) {
    messageFormatInt(kMessageVerbose, "* Contour of kind %d dropped: its file passed its line bound", kind);
    return 0;
  }
  const std::string& directory = state.cycle->params.tempDirectory;
  if (!tempNameFits(directory, kf->extension)) {
    // A cut name would be another file, which the run's end might then remove.
    name[0] = '\0';
    messageFormatInt(kFailedFileLevel, "* Contour of kind %d dropped: its file name is too long", kind);
    return 0;
  }
  tempFileName(name, directory.c_str(), kf->extension);
  const char* mode = "w";
  if (kind == kBndSynch || kind == kBndSegment) {
    // Both kinds share the file: the second must not wipe what the first wrote.
    if (state.synchronisationFile) mode = "a+";
  } else if (kind != kBndProfile && number > 1) {
    mode = "a+";
  }
  state.file = std::fopen(name, mode);
  if (!state.file) {
    messageFormatInt(kFailedFileLevel, "* Contour of kind %d dropped: its file cannot be created", kind);
    return 0;
  }
  if (kind == kBndSynch || kind == kBndSegment) state.synchronisationFile = true;
  if (mode[0] == 'w') state.lines[kf->tempSlot] = 0;
  state.openSlot = kf->tempSlot;
  state.openKind = kind;
  if (kind == kBndSynch) state.cycle->params.synchronisationFileOpened = 1;
  std::fprintf(state.file, kf->header, number);
  state.firstPointWritten = false;
  return 1;
}

void bndFileClose(BoundaryFileState& state) {
  if (!state.file) return;
  std::fputs("**END\n", state.file);
  std::fclose(state.file);
  state.file = nullptr;
  state.openSlot = -1;
}

void bndWriteSegment(BoundaryFileState& state, const double* start, const double* end) {
  if (!state.file || !takeLines(state, state.firstPointWritten ? 1 : 2)) return;
  if (!state.firstPointWritten) {
    writePoint(state.file, "XYZ", start);
    std::fputc('\n', state.file);
    state.firstPointWritten = true;
  }
  writePoint(state.file, "XYZ", end);
  std::fputc('\n', state.file);
}

void bndWritePair(BoundaryFileState& state, const double* p, const double* q) {
  if (!state.file || !takeLines(state, 1)) return;
  writePoint(state.file, "xyz", p);
  std::fputc(' ', state.file);
  writePoint(state.file, "XYZ", q);
  std::fputc('\n', state.file);
}

void bndWriteArc(BoundaryFileState& state, char direction, const double* start, const double* end,
                 const double* centre) {
  if (!state.file) return;
  const double z = end[2];
  const double dx = start[0] - centre[0], dy = start[1] - centre[1];
  const double r = std::hypot(dx, dy);
  if (r < kArcMinRadius) return;
  double stepDegrees = std::fabs(state.cycle ? state.cycle->params.circularMacroSegmentAngle : 0.0);
  if (r > kArcLargeRadius) stepDegrees *= 0.1;
  const bool clockwise = direction == '-';
  double sweep = turnAngle2D(start[0], start[1], centre[0], centre[1], end[0], end[1]) + kPi;
  if (clockwise) sweep -= kTwoPi;
  double step = std::fmax(std::fmax(kTwoPi * stepDegrees / 360.0, kArcMinStep), kArcMinChord / r);
  if (clockwise) step = -step;
  const double ux = dx / r, uy = dy / r;
  double vx = r, vy = 0.0;
  const double c = std::cos(step), s = std::sin(step);
  double previous[3] = {start[0], start[1], z};
  // Coordinates too large for the arithmetic give no sweep: one chord to the end then.
  const double limit = std::isfinite(r) ? std::fabs(sweep) - kArcSweepSlack : std::numeric_limits<double>::quiet_NaN();
  for (double turned = std::fabs(step);; turned += std::fabs(step)) {
    double next[3] = {end[0], end[1], z};
    const bool last = !(turned <= limit);
    if (!last) {
      const double rx = c * vx - s * vy;
      vy = s * vx + c * vy;
      vx = rx;
      next[0] = centre[0] + vx * ux - vy * uy;
      next[1] = centre[1] + vx * uy + vy * ux;
    }
    bndWriteSegment(state, previous, next);
    if (last || !state.file) break;
    previous[0] = next[0];
    previous[1] = next[1];
  }
}

int writeBoundaryFiles(CycleRecord* cycle) {
  if (!cycle) return -1;
  const std::string name = sourceName(cycle);
  TqdFileHeader header;
  std::FILE* stream = tqdOpen(name.c_str(), &header);
  if (!stream) return -1;
  if (header.fileKind != "Geometry") {
    tqdCloseOwned(stream);
    return 0;
  }
  TqdVarTable* table = tqdVarTableCreate();
  if (!table) {
    tqdCloseOwned(stream);
    return -1;
  }
  cycle->params.synchronisationFileOpened = 0;
  SourceReader reader;
  reader.state.cycle = cycle;
  int result = reader.run(stream, table);
  // A syntax error ends the reading like the end of the file, but the run is told.
  if (result < 0) tqdReportSyntaxError(name.c_str());
  bndFileClose(reader.state);
  tqdVarTableFree(table);
  tqdCloseOwned(stream);
  return result;
}

}  // namespace kx
