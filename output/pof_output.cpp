/*
 * Drives POF output for one run through state held on the cycle record. A cycle record opens the
 * file named by the job variable "pofFilename" and builds the tool contour before the kernel
 * library writes that record. An end or missing-variable record releases both after it is written.
 * The tool contour comes from a statement file: each top-level "Contour" label picks one of five
 * lists, and the M, L and A statements inside its block add start, line and arc elements. The
 * per-event channels forward layer records to the kernel library, print marker lines, or write
 * drill points themselves.
 */
#include "output/pof_output.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "cycle/kernel_library.h"
#include "model/tqd_file.h"
#include "model/tqd_reader.h"
#include "model/tqd_reader_kits.h"
#include "output/number_format.h"
#include "output/record_codes.h"
#include "platform/platform.h"
#include "settings/cycle_parameters.h"

namespace kx {

namespace {

// Fields of a drill-point record beyond the point layout.
constexpr std::size_t kDrillSFlag = 8;
// The drill point's s value, an 8-byte double that is read only when the u32 at kDrillSFlag is 1.
constexpr std::size_t kDrillS = 80;

// Standard streams are never closed, because pofFile and pofSetFile can both leave stdout in the
// kernel library.
bool isStandardStream(std::FILE* f) { return f == stdout || f == stderr; }

// The file the kernel library writes to; standard output when it holds none.
std::FILE* pofFile(CycleRecord* cycle) {
  std::FILE* f = nullptr;
  kernelGetFP(cycle, &f);
  // A null stream from the library means nothing is open, so text goes to standard output.
  return f ? f : stdout;
}

// Closes the file the kernel library holds (never a standard stream) and clears it there.
void releasePofFile(CycleRecord* cycle) {
  std::FILE* f = nullptr;
  kernelGetFP(cycle, &f);
  if (!f) return;
  if (!isStandardStream(f)) std::fclose(f);
  // Cleared even for a standard stream, so a later pofFile or release never uses a stream that is
  // already closed.
  kernelSetFP(cycle, nullptr);
}

void openPofFile(CycleRecord* cycle, const char* name) {
  // A file left by a run that never ended would otherwise leak when it is replaced.
  releasePofFile(cycle);
  std::string path = name;
  // Backslashes become slashes in place, so "out\run.pof" opens as "out/run.pof"; append mode adds
  // each cycle to the same file.
  replaceChar(path.data(), path.data(), '\\', '/');
  std::FILE* f = std::fopen(path.c_str(), "a");
  // A stream the kernel library does not take (a device, a pipe) is not kept open.
  if (!pofSetFile(cycle, f) && f && !isStandardStream(f)) std::fclose(f);
}

// The last "*TOOL_CONTOUR" entry of the keyword list, or null.
const char* toolContourKeyword(VariableList keywords) {
  const char* value = nullptr;
  // Each match overwrites value, so the last of several entries wins.
  for (const JobVariable* v = keywords; v; v = v->next)
    if (v->name && std::strcmp(v->name, "*TOOL_CONTOUR") == 0) value = v->value;
  return value;
}

void dropToolContour(CycleRecord* cycle) {
  if (!cycle->toolContour) return;
  toolContourFree(cycle->toolContour);
  // toolContourFree releases only the lists' arrays; delete then frees the record allocated in
  // buildToolContour.
  delete cycle->toolContour;
  cycle->toolContour = nullptr;
}

void buildToolContour(CycleRecord* cycle) {
  dropToolContour(cycle);
  // The record is allocated even when the contour is not wanted, so the library sees five empty
  // lists; if the allocation fails, the pointer stays null.
  cycle->toolContour = new (std::nothrow) ToolContour{};
  if (!cycle->toolContour || cycle->toolContourWanted != 1) return;
  if (const char* name = toolContourKeyword(cycle->keywordList)) toolContourRead(name, cycle->toolContour);
}

void releaseList(ContourElementList* list) {
  std::free(list->elements);
  *list = ContourElementList{};
}

// Grows a full array by one step; false when it cannot.
bool reserveOne(ContourElementList* list) {
  if (list->count < list->capacity) return true;
  // Guards the addition: capacity plus 32 must not pass INT32_MAX.
  if (list->capacity > INT32_MAX - kContourListGrowth) return false;
  std::int32_t capacity = list->capacity + kContourListGrowth;
  // At capacity 32 and count 32, this allocates 64 zeroed slots and copies the first 32.
  auto* grown = static_cast<ContourElement*>(std::calloc(static_cast<std::size_t>(capacity), sizeof(ContourElement)));
  if (!grown) return false;
  if (list->count > 0)
    std::memcpy(grown, list->elements, static_cast<std::size_t>(list->count) * sizeof(ContourElement));
  std::free(list->elements);
  list->elements = grown;
  list->capacity = capacity;
  return true;
}

int append(ContourElementList* list, std::uint32_t kind, double a, double b, double c, double d) {
  // On failure the count is unchanged and 0 is returned.
  if (!reserveOne(list)) return 0;
  list->elements[list->count++] = ContourElement{kind, a, b, c, d};
  return 1;
}

// The list a contour label names, or none.
ContourElementList* contourListFor(ToolContour* contour, const std::string& label) {
  // Matched case-sensitively in ToolContourPart order, so "Holder" gives lists[2]; an unknown
  // label gives null, and its block's elements are skipped.
  static const char* const kLabels[kToolContourPartCount] = {"Tool", "Extrusion", "Holder", "Head", "Extension"};
  for (int i = 0; i < kToolContourPartCount; ++i)
    if (label == kLabels[i]) return &contour->lists[i];
  return nullptr;
}

double axisValue(const TqdAxisNames& names, int group, int axis) {
  // names[0] holds the direction text; each group's three axes follow it, so group 2 axis 1 reads
  // names[8].
  return parseFiniteNumber(names.names[1 + 3 * group + axis], nullptr);
}

// "M" starts the list; "L" and "A" start it at their own start when it is empty, then add themselves.
void addContourElement(ContourElementList* list, const std::string& name, const TqdAxisNames& names) {
  // Group 1 is the end point, group 0 the start used for an empty list, and group 2 the arc
  // centre.
  const double x = axisValue(names, 1, 0), y = axisValue(names, 1, 1);
  if (name == "M") {
    contourListStart(list, x, y);
    return;
  }
  if (name != "L" && name != "A") return;
  // This way element 0 of a filled list is always a kContourStart.
  if (list->count == 0) contourListStart(list, axisValue(names, 0, 0), axisValue(names, 0, 1));
  if (name == "L") {
    contourListLine(list, x, y);
  } else {
    std::uint32_t kind = names.names[0][0] == '-' ? kContourArcMinus : kContourArcPlus;
    contourListArc(list, x, y, axisValue(names, 2, 0), axisValue(names, 2, 1), kind);
  }
}

template <unsigned Event>
int pofLayerChannel(CycleRecord* cycle, OutputRecord* record) {
  // Motion events 31 and 32 use mode 2, all others mode 0; the library's 0 becomes the channel's
  // 1.
  constexpr int mode = (Event == 31 || Event == 32) ? 2 : 0;
  return kernelLayerOutput(Event, mode, cycle, record, pofTextWriter, dispatchRecord) == 0 ? 1 : 0;
}

template <unsigned Event>
int pofMarkerChannel(CycleRecord* cycle, OutputRecord*) {
  // Event 3, for example, prints "3: ---".
  std::fprintf(pofFile(cycle), "%u: ---\n", Event);
  return 1;
}

}  // namespace

int contourListStart(ContourElementList* list, double x, double y) {
  if (!list || list->count > 0) return 0;
  return append(list, kContourStart, x, y, 0, 0);
}

int contourListLine(ContourElementList* list, double x, double y) {
  if (!list || list->count == 0) return 0;
  return append(list, kContourLine, x, y, 0, 0);
}

int contourListArc(ContourElementList* list, double x, double y, double cx, double cy, std::uint32_t kind) {
  if (!list || list->count == 0 || (kind != kContourArcMinus && kind != kContourArcPlus)) return 0;
  return append(list, kind, x, y, cx, cy);
}

void toolContourRead(const char* fileName, ToolContour* contour) {
  if (!contour) return;
  // Released before any check, so a null name or a failed open leaves all five lists empty.
  for (ContourElementList& list : contour->lists) releaseList(&list);
  if (!fileName) return;
  TqdFileHeader header;
  std::FILE* stream = tqdOpen(fileName, &header);
  if (!stream) return;
  // Names a statement does not give keep the previous statement's.
  TqdAxisNames names;
  tqdAxisNamesInit(&names, nullptr, nullptr, nullptr);
  TqdStatement s;
  int depth = 0;
  std::string label;
  ContourElementList* list = nullptr;
  int r;
  while ((r = tqdReadStatement(stream, &s)) == 1) {
    if (s.kind == '{') {
      // Only the outermost block takes a list; statements at depth 2 or more are ignored.
      if (++depth == 1) list = contourListFor(contour, label);
    } else if (s.kind == '}') {
      // A stray '}' at depth 0 is ignored.
      if (depth > 0 && --depth == 0) {
        label.clear();
        list = nullptr;
      }
    } else if (s.kind == 'o' && depth == 0 && s.name == "Contour") {
      // An empty label keeps the previous one until the block closes.
      if (!s.label.empty()) label = s.label;
    } else if (s.kind == 'o' && depth == 1) {
      // Names are updated even when the block has no list, so later statements inherit them.
      tqdAxisNamesFromArgs(&names, &s);
      if (list) addContourElement(list, s.name, names);
    }
  }
  tqdStatementClear(&s);
  // A negative result is a read error; 0 is a normal end of file.
  if (r < 0) {
    // A partly read outline is a wrong tool shape: none at all is safer.
    tqdReportSyntaxError(fileName);
    for (ContourElementList& l : contour->lists) releaseList(&l);
  }
  tqdCloseOwned(stream);
}

void toolContourFree(ToolContour* contour) {
  if (!contour) return;
  for (ContourElementList& list : contour->lists) releaseList(&list);
}

int pofSetFile(CycleRecord* cycle, std::FILE* file) {
  // Without a kernel library nobody would ever close the file: report it as not taken.
  if (file && platform::isRegularFile(file)) return kernelSetFP(cycle, file) >= 0 ? 1 : 0;
  // For a null stream, a pipe or a device, the library writes to stdout, and 0 tells the caller to
  // keep its stream.
  kernelSetFP(cycle, stdout);
  return 0;
}

void pofTextWriter(std::FILE* file, const char* text) {
  if (!text) return;
  // Printed through "%s", so a '%' in the text appears as written.
  std::fprintf(file ? file : stdout, "%s", text);
}

int pofChannelHandler(CycleRecord* cycle, OutputRecord* record) {
  if (!cycle || !record) return 0;
  int result = 1;
  std::uint32_t code = record->code();
  // Opened before the kernel writes this record, so the cycle's own text goes to the new file.
  if (code == record_code::kCycle) {
    if (const char* name = variableListFind(cycle->jobVariables, "pofFilename")) openPofFile(cycle, name);
    buildToolContour(cycle);
  }
  // A failure here only sets the result: the cleanup below still runs.
  if (kernelLayerOutput(0, 0, cycle, record, pofTextWriter, dispatchRecord) != 0) result = 0;
  // Released after the kernel has written the end record, so that record still reaches the file.
  if (code == record_code::kCycleEnd || code == record_code::kRequiredMissing) {
    dropToolContour(cycle);
    releasePofFile(cycle);
  }
  // A missing required variable reports failure even when the record was written.
  if (code == record_code::kRequiredMissing) result = 0;
  return result;
}

ChannelFunction pofLayerChannelFor(unsigned eventId) {
  switch (eventId) {
    case 1:
      // Each event gets its own instantiation, so the function pointer carries its event without
      // any other state.
      return pofLayerChannel<1>;
    case 2:
      return pofLayerChannel<2>;
    case 10:
      return pofLayerChannel<10>;
    case 11:
      return pofLayerChannel<11>;
    case 12:
      return pofLayerChannel<12>;
    case 20:
      return pofLayerChannel<20>;
    case 31:
      return pofLayerChannel<31>;
    case 32:
      return pofLayerChannel<32>;
    case 35:
      return pofLayerChannel<35>;
    case 36:
      return pofLayerChannel<36>;
    default:
      return nullptr;
  }
}

ChannelFunction pofMarkerChannelFor(unsigned eventId) {
  switch (eventId) {
    case 3:
      return pofMarkerChannel<3>;
    case 4:
      return pofMarkerChannel<4>;
    case 5:
      return pofMarkerChannel<5>;
    case 6:
      return pofMarkerChannel<6>;
    default:
      return nullptr;
  }
}

int pofDrillPointChannel(CycleRecord* cycle, OutputRecord* record) {
  if (!record) return 0;
  // Other records are passed over and count as success.
  if (record->code() != record_code::kDrillPoint) return 1;
  char x[kOutputNumberSize], y[kOutputNumberSize], z[kOutputNumberSize], sValue[kOutputNumberSize];
  formatOutputNumber(x, record->f64(OutputRecord::kPointX));
  formatOutputNumber(y, record->f64(OutputRecord::kPointY));
  formatOutputNumber(z, record->f64(OutputRecord::kPointZ));
  // 29 bytes hold " s[", up to 20 number characters, "]" and the terminator.
  char extra[kOutputNumberSize + 8] = "";
  if (record->u32(kDrillSFlag) == 1) {
    formatOutputNumber(sValue, record->f64(kDrillS));
    std::snprintf(extra, sizeof extra, " s[%s]", sValue);
  }
  // Produces a line such as "30: oP( x[...] y[...] z[...] s[...] u[d] )", with " s[...]" present
  // only when the flag is set.
  std::fprintf(pofFile(cycle), "30: oP( x[%s] y[%s] z[%s]%s u[d] )\n", x, y, z, extra);
  return 1;
}

}  // namespace kx
