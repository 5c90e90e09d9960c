/*
 * Drives the POF output channels, which pass output records through a dynamically loaded kernel
 * into the file named by the job variable pofFilename. A record with code 103 starts a run: the
 * kernel appends to the named file, or writes to standard output when there is no usable regular
 * file, and the cycle gets a toolContour. Code 104 ends the run, closes the file and frees the
 * contour. Layer, marker and drill-point channels write in between. Descriptor counts under
 * /proc/self/fd show that no stream outlives a run. The remaining tests cover contour-list growth
 * and reading contour lists from exchange files.
 */
#include "output/pof_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cycle/kernel_library.h"
#include "cycle/message_cycle.h"
#include "geom/messages.h"
#include "output/number_format.h"
#include "tests/cycle/scratch_files.h"
#include "tests/output/record_capture.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// The directory iterator holds one descriptor of its own while counting, but it does so on every
// call, so comparisons between counts still hold.
std::size_t openDescriptorCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A file that cannot be opened yields an empty string, which the no-library test relies on.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The kernel writes such a record as "<event>: <code> <name>=<value>", as the expected file texts
// show.
OutputRecord nameValueRecord(unsigned code, const char* name, const char* value) {
  OutputRecord r;
  r.setCode(code);
  r.setNameValue(name, value);
  return r;
}

// Field 8 holds the flag and field 80 holds the s value. The drill-point test shows that s is
// printed only for code 3104 with flag 1.
OutputRecord drillRecord(double x, double y, double z, std::uint32_t sFlag, double s) {
  OutputRecord r;
  r.setCode(3104);
  r.setF64(OutputRecord::kPointX, x);
  r.setF64(OutputRecord::kPointY, y);
  r.setF64(OutputRecord::kPointZ, z);
  r.setU32(8, sFlag);
  r.setF64(80, s);
  return r;
}

// A cycle record with the stand-in kernel library loaded (or not) and a scratch folder.
class PofOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setOutputDecimals(6);
    // The folder name includes the process id so that concurrent test processes do not collide,
    // and it is cleared first to drop anything left by an earlier run.
    dir_ = fs::path(::testing::TempDir()) / ("kx_pof_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // kernelClose runs only when a module was loaded, so the no-library test tears down without
    // it.
    if (cycle_.kernelModule) kernelClose(&cycle_);
    variableListFree(cycle_.jobVariables);
    cycle_.jobVariables = nullptr;
    fs::remove_all(dir_);
  }
  void loadKernel() {
    storeModuleDirectory(KX_OUT_DIR "/");
    // An ASSERT inside this helper leaves only the helper, so the calling test keeps running after
    // a failed load.
    ASSERT_GE(kernelLoad(&cycle_), 0);
    ASSERT_NE(cycle_.kernelModule, nullptr);
  }
  void setPofName(const std::string& name) {
    // variableListSet returns the list to keep, so its result must replace jobVariables.
    cycle_.jobVariables = variableListSet(cycle_.jobVariables, "pofFilename", name.c_str(), 0);
  }
  int send(unsigned code, const char* name) {
    OutputRecord r = nameValueRecord(code, name, "t");
    // Returns the handler's status: 1 on success and 0 when the run fails or the kernel is absent.
    return pofChannelHandler(&cycle_, &r);
  }
  std::FILE* kernelFile() {
    std::FILE* f = nullptr;
    // Reports the kernel's current stream. The tests show it is null when no file name was given
    // and after a run ends.
    kernelGetFP(&cycle_, &f);
    return f;
  }
  // The file name written with backslashes, as a host on the other platform would give it.
  static std::string withBackslashes(std::string s) {
    for (char& c : s)
      if (c == '/') c = '\\';
    return s;
  }

  CycleRecord cycle_;
  fs::path dir_;
};

// Two runs use the same name written with backslashes. The file still lands at the forward-slash
// path, and it holds both runs, so it is appended to and not truncated. After each end, the
// descriptor count is back to its starting value.
TEST_F(PofOutputTest, RunsAppendToTheNamedFileAndCloseItAtTheEnd) {
  loadKernel();
  const fs::path pof = dir_ / "run.pof";
  setPofName(withBackslashes(pof.string()));
  const std::size_t descriptors = openDescriptorCount();

  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(send(103, "cycle"), 1);
    ASSERT_NE(kernelFile(), nullptr);
    EXPECT_NE(kernelFile(), stdout);
    ASSERT_NE(cycle_.toolContour, nullptr);
    // Every part list of a newly started run's contour is empty.
    for (const ContourElementList& list : cycle_.toolContour->lists) EXPECT_EQ(list.count, 0);

    OutputRecord param = nameValueRecord(301, "a", "b");
    // The handler for layer event 10 prefixes its line with "10:".
    EXPECT_EQ(pofLayerChannelFor(10)(&cycle_, &param), 1);
    EXPECT_EQ(send(104, "cycleEnd"), 1);
    EXPECT_EQ(kernelFile(), nullptr);
    EXPECT_EQ(cycle_.toolContour, nullptr);
    EXPECT_EQ(openDescriptorCount(), descriptors);
  }
  const std::string oneRun = "0: 103 cycle=t\n10: 301 a=b\n0: 104 cycleEnd=t\n";
  EXPECT_EQ(readFile(pof), oneRun + oneRun);
}

TEST_F(PofOutputTest, MissingRequiredVariableEndsTheRunAndFails) {
  loadKernel();
  const fs::path pof = dir_ / "missing.pof";
  setPofName(pof.string());
  const std::size_t descriptors = openDescriptorCount();
  EXPECT_EQ(send(103, "cycle"), 1);
  // The 102 record is still written, then the handler returns 0 and ends the run, closing the file
  // and freeing the contour as if 104 had arrived.
  EXPECT_EQ(send(102, "required"), 0);
  EXPECT_EQ(kernelFile(), nullptr);
  EXPECT_EQ(cycle_.toolContour, nullptr);
  EXPECT_EQ(openDescriptorCount(), descriptors);
  EXPECT_EQ(readFile(pof), "0: 103 cycle=t\n0: 102 required=t\n");
}

TEST_F(PofOutputTest, NamesThatGiveNoRegularFileWriteToStandardOutput) {
  loadKernel();
  // The three names are a device, a path under folders that do not exist, and an existing
  // directory; none is a regular file that can be opened.
  const std::string names[] = {"/dev/null", (dir_ / "no" / "such" / "dir.pof").string(), dir_.string()};
  for (const std::string& name : names) {
    // The old variables are freed so that each name replaces the previous one instead of joining
    // it.
    variableListFree(cycle_.jobVariables);
    cycle_.jobVariables = nullptr;
    setPofName(name);
    ::testing::internal::CaptureStdout();
    const std::size_t descriptors = openDescriptorCount();
    int started = send(103, "cycle");
    std::FILE* held = kernelFile();
    // The stream of a device is not handed over, and not kept open either.
    std::size_t whileRunning = openDescriptorCount();
    int ended = send(104, "cycleEnd");
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(started, 1) << name;
    EXPECT_EQ(ended, 1) << name;
    // While a run is on, the kernel reports stdout as its stream, yet the ending run must not
    // close it, as the final fflush checks.
    EXPECT_EQ(held, stdout) << name;
    EXPECT_EQ(whileRunning, descriptors) << name;
    EXPECT_EQ(out, "0: 103 cycle=t\n0: 104 cycleEnd=t\n") << name;
    EXPECT_EQ(kernelFile(), nullptr);
  }
  // Standard output survived the run ends.
  EXPECT_NE(std::fflush(stdout), EOF);
}

TEST_F(PofOutputTest, WithoutAFileNameTheKernelWritesToStandardOutput) {
  loadKernel();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(send(103, "cycle"), 1);
  // With no name at all, the stream stays null during the run, unlike the device case where it
  // reports stdout; the lines still reach standard output.
  EXPECT_EQ(kernelFile(), nullptr);
  EXPECT_EQ(send(104, "cycleEnd"), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "0: 103 cycle=t\n0: 104 cycleEnd=t\n");
}

TEST_F(PofOutputTest, WithoutTheKernelLibraryNothingIsWrittenOrLeaked) {
  const fs::path pof = dir_ / "nolib.pof";
  setPofName(pof.string());
  const std::size_t descriptors = openDescriptorCount();
  // Without kernelLoad, the start still creates toolContour and the end still frees it, but every
  // handler returns 0. The file is never created, so readFile gives "".
  EXPECT_EQ(send(103, "cycle"), 0);
  EXPECT_NE(cycle_.toolContour, nullptr);
  EXPECT_EQ(openDescriptorCount(), descriptors);
  OutputRecord param = nameValueRecord(301, "a", "b");
  EXPECT_EQ(pofLayerChannelFor(31)(&cycle_, &param), 0);
  EXPECT_EQ(send(104, "cycleEnd"), 0);
  EXPECT_EQ(cycle_.toolContour, nullptr);
  EXPECT_EQ(openDescriptorCount(), descriptors);
  EXPECT_EQ(readFile(pof), "");
}

TEST_F(PofOutputTest, MarkerAndDrillPointLines) {
  loadKernel();
  const fs::path pof = dir_ / "lines.pof";
  setPofName(pof.string());
  ASSERT_EQ(send(103, "cycle"), 1);
  OutputRecord any = nameValueRecord(3001, "x", "y");
  // Marker events 3 to 6 each write "<event>: ---" whatever the record holds.
  for (unsigned e = 3; e <= 6; ++e) EXPECT_EQ(pofMarkerChannelFor(e)(&cycle_, &any), 1);

  OutputRecord plain = drillRecord(1.5, -0.25, 10.0, 0, 7.0);
  OutputRecord withS = drillRecord(0.0000004, 2.0, -3.1234567, 1, 2.5);
  OutputRecord otherFlag = drillRecord(1, 2, 3, 2, 9);
  OutputRecord otherCode = drillRecord(1, 2, 3, 1, 9);
  otherCode.setCode(3103);
  // Drill points are written at event 30 through the number formatter, so 0.0000004 prints as "0"
  // and -3.1234567 as "-3.123457". otherFlag prints without s. otherCode (3103) writes no line
  // even though the channel returns 1.
  for (OutputRecord* r : {&plain, &withS, &otherFlag, &otherCode}) EXPECT_EQ(pofDrillPointChannel(&cycle_, r), 1);
  ASSERT_EQ(send(104, "cycleEnd"), 1);

  EXPECT_EQ(readFile(pof),
            "0: 103 cycle=t\n"
            "3: ---\n4: ---\n5: ---\n6: ---\n"
            "30: oP( x[1.5] y[-0.25] z[10] u[d] )\n"
            "30: oP( x[0] y[2] z[-3.123457] s[2.5] u[d] )\n"
            "30: oP( x[1] y[2] z[3] u[d] )\n"
            "0: 104 cycleEnd=t\n");
}

TEST_F(PofOutputTest, ChannelMembersExistForTheirEventsOnly) {
  // Events 0 to 49 are scanned; only the listed layer events and markers 3 to 6 have a handler,
  // and every other lookup returns null.
  for (unsigned e = 0; e < 50; ++e) {
    bool layer =
        e == 1 || e == 2 || e == 10 || e == 11 || e == 12 || e == 20 || e == 31 || e == 32 || e == 35 || e == 36;
    bool marker = e >= 3 && e <= 6;
    EXPECT_EQ(pofLayerChannelFor(e) != nullptr, layer) << e;
    EXPECT_EQ(pofMarkerChannelFor(e) != nullptr, marker) << e;
  }
}

TEST_F(PofOutputTest, LayerChannelsWriteTheirEventThroughTheKernel) {
  loadKernel();
  const fs::path pof = dir_ / "layers.pof";
  setPofName(pof.string());
  ASSERT_EQ(send(103, "cycle"), 1);
  OutputRecord param = nameValueRecord(301, "k", "v");
  std::string expected = "0: 103 cycle=t\n";
  // Each layer event writes the record under its own event number.
  for (unsigned e : {1u, 2u, 10u, 11u, 12u, 20u, 31u, 32u, 35u, 36u}) {
    EXPECT_EQ(pofLayerChannelFor(e)(&cycle_, &param), 1) << e;
    expected += std::to_string(e) + ": 301 k=v\n";
  }
  ASSERT_EQ(send(104, "cycleEnd"), 1);
  EXPECT_EQ(readFile(pof), expected + "0: 104 cycleEnd=t\n");
}

TEST(ContourListTest, StartLineAndArcElements) {
  ContourElementList list{};
  // Lines and arcs are refused until a start exists, and the first start allocates 32 slots.
  // Elements store the end point in a and b and the arc centre in c and d. An arc whose kind is
  // neither kContourArcPlus nor kContourArcMinus, such as 1 here, is refused.
  EXPECT_EQ(contourListLine(&list, 1, 1), 0);
  EXPECT_EQ(contourListArc(&list, 1, 1, 0, 0, kContourArcPlus), 0);
  EXPECT_EQ(list.count, 0);

  EXPECT_EQ(contourListStart(&list, 0, 0), 1);
  EXPECT_EQ(list.capacity, 32);
  EXPECT_EQ(contourListLine(&list, 10, 5), 1);
  EXPECT_EQ(contourListStart(&list, 7, 7), 0);  // a second start is ignored
  EXPECT_EQ(contourListArc(&list, 10, 15, 10, 10, kContourArcMinus), 1);
  EXPECT_EQ(contourListArc(&list, 10, 5, 10, 10, kContourArcPlus), 1);
  EXPECT_EQ(contourListArc(&list, 0, 0, 0, 0, 1), 0);
  ASSERT_EQ(list.count, 4);
  const ContourElement expected[] = {{kContourStart, 0, 0, 0, 0},
                                     {kContourLine, 10, 5, 0, 0},
                                     {kContourArcMinus, 10, 15, 10, 10},
                                     {kContourArcPlus, 10, 5, 10, 10}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list.elements[i].kind, expected[i].kind) << i;
    EXPECT_EQ(list.elements[i].a, expected[i].a) << i;
    EXPECT_EQ(list.elements[i].b, expected[i].b) << i;
    EXPECT_EQ(list.elements[i].c, expected[i].c) << i;
    EXPECT_EQ(list.elements[i].d, expected[i].d) << i;
  }
  ToolContour contour{};
  contour.lists[kToolContourHolder] = list;
  // Freeing leaves every list with a null array, a count of 0 and a capacity of 0, ready for a new
  // start.
  toolContourFree(&contour);
  EXPECT_EQ(contour.lists[kToolContourHolder].elements, nullptr);
  EXPECT_EQ(contour.lists[kToolContourHolder].count, 0);
  EXPECT_EQ(contour.lists[kToolContourHolder].capacity, 0);
}

TEST(ContourListTest, The33rdElementGrowsTheArrayTo64) {
  ToolContour contour{};
  ContourElementList& list = contour.lists[kToolContourTool];
  ASSERT_EQ(contourListStart(&list, 0, 0), 1);
  for (int i = 1; i < 32; ++i) ASSERT_EQ(contourListLine(&list, i, -i), 1);
  EXPECT_EQ(list.capacity, 32);
  // The 33rd element doubles the capacity from 32 to 64. The earlier elements are kept and the new
  // slots are zero-filled.
  ASSERT_EQ(contourListLine(&list, 32, -32), 1);
  EXPECT_EQ(list.capacity, 64);
  ASSERT_EQ(list.count, 33);
  for (int i = 1; i < 33; ++i) {
    EXPECT_EQ(list.elements[i].a, i);
    EXPECT_EQ(list.elements[i].b, -i);
  }
  // The zero-filled tail of the grown array.
  EXPECT_EQ(list.elements[40].kind, 0u);
  EXPECT_EQ(list.elements[40].a, 0.0);
  // A null file name clears every list and releases its array.
  toolContourRead(nullptr, &contour);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.elements, nullptr);
}

// ---- tool contour file ----

struct ToolContourCase {
  const char* what;
  std::string body;                                // statements after the header
  std::vector<std::vector<ContourElement>> lists;  // Tool, Extrusion, Holder, Head, Extension
  // Number of messages the read is expected to log; only the syntax-error case expects one.
  std::size_t messages = 0;
};

// Makes gtest show the case name instead of the raw bytes of the struct.
void PrintTo(const ToolContourCase& c, std::ostream* os) { *os << c.what; }

class ToolContourReadTest : public ::testing::TestWithParam<ToolContourCase> {};

constexpr ContourElement start(double x, double y) { return {kContourStart, x, y, 0, 0}; }
constexpr ContourElement line(double x, double y) { return {kContourLine, x, y, 0, 0}; }
constexpr ContourElement arc(std::uint32_t kind, double x, double y, double cx, double cy) {
  return {kind, x, y, cx, cy};
}
using Lists = std::vector<std::vector<ContourElement>>;
// The given list filled, the others empty.
Lists only(int index, std::vector<ContourElement> elements) {
  // Sized by kToolContourPartCount and indexed by the kToolContour* constants.
  Lists out(kToolContourPartCount);
  out[static_cast<std::size_t>(index)] = std::move(elements);
  return out;
}

TEST_P(ToolContourReadTest, FillsTheListsItsLabelsName) {
  const ToolContourCase& c = GetParam();
  testing::ScratchDir dir;
  // The body follows the exchange header and the "Tool" and "w" lines, so each case writes
  // statements only.
  std::string path = dir.write("tool.tqd", "Karvelo Data Exchange File\ntQD-Version: 1.0\nTool\nw\n" + c.body);
  test::CaptureCycle messages;
  messages.listen(0);
  // Messages logged during the read go to the capture cycle, which is detached again before the
  // checks so later tests log normally.
  messageSetCycle(&messages.cycle);
  messageSetLevel(nullptr, 3);
  ToolContour contour{};
  // Whatever the record held before is replaced.
  ASSERT_EQ(contourListStart(&contour.lists[kToolContourHead], 99, 99), 1);
  toolContourRead(path.c_str(), &contour);
  messageSetCycle(nullptr);
  for (int i = 0; i < kToolContourPartCount; ++i) {
    const ContourElementList& list = contour.lists[i];
    const std::vector<ContourElement>& want = c.lists[static_cast<std::size_t>(i)];
    ASSERT_EQ(static_cast<std::size_t>(list.count), want.size()) << "list " << i;
    for (std::size_t k = 0; k < want.size(); ++k) {
      const ContourElement& got = list.elements[k];
      EXPECT_EQ(got.kind, want[k].kind) << "list " << i << " element " << k;
      EXPECT_EQ(got.a, want[k].a) << "list " << i << " element " << k;
      EXPECT_EQ(got.b, want[k].b) << "list " << i << " element " << k;
      EXPECT_EQ(got.c, want[k].c) << "list " << i << " element " << k;
      EXPECT_EQ(got.d, want[k].d) << "list " << i << " element " << k;
    }
  }
  EXPECT_EQ(messages.log.records.size(), c.messages);
  toolContourFree(&contour);
}

// In "x[0/10]" the value before the slash sets the start point and the value after it sets the
// end; "x[/v]" gives only an end. An oM before any element moves the start, while one after
// elements is ignored. Arcs carry a centre as a third value, which later arcs reuse. o[-cw] gives
// kContourArcMinus, while o[cw-] or no o gives kContourArcPlus. Names a statement omits keep their
// previous values. An unknown label fills nothing, and a syntax error empties every list and logs
// one message.
INSTANTIATE_TEST_SUITE_P(
    Table, ToolContourReadTest,
    ::testing::Values(
        ToolContourCase{"holder_line", "oContour[Holder]()\n{\n  oL( x[0/10] y[0/5] )\n}\n",
                        only(kToolContourHolder, {start(0, 0), line(10, 5)})},
        ToolContourCase{"move_starts_and_is_ignored_after_elements",
                        "oContour[Tool]()\n{\n  oM( x[/1] y[/1] )\n  oL( x[/5] y[/0] )\n  oM( x[/9] y[/9] )\n"
                        "  oL( x[/6] y[/1] )\n}\n",
                        only(kToolContourTool, {start(1, 1), line(5, 0), line(6, 1)})},
        ToolContourCase{
            "arc_direction_minus_is_kind_2_else_3",
            "oContour[Extension]()\n{\n  oA( x[0/10/5] y[0/0/0] o[-cw] )\n  oA( x[/0] y[/0] o[cw-] )\n"
            "  oA( x[/10] y[/0] )\n}\n",
            only(kToolContourExtension, {start(0, 0), arc(kContourArcMinus, 10, 0, 5, 0),
                                         arc(kContourArcPlus, 0, 0, 5, 0), arc(kContourArcPlus, 10, 0, 5, 0)})},
        ToolContourCase{"names_a_statement_omits_keep_their_values",
                        "oContour[Head]()\n{\n  oL( x[0/10] y[0/5] )\n  oL( y[/8] )\n  oQ( x[/2] )\n  oL()\n}\n",
                        only(kToolContourHead, {start(0, 0), line(10, 5), line(10, 8), line(2, 8)})},
        ToolContourCase{"every_label_its_list",
                        "oContour[Tool]()\n{ oL( x[0/1] y[0/0] ) }\noContour[Extrusion]()\n{ oL( x[0/2] y[0/0] ) }\n"
                        "oContour[Holder]()\n{ oL( x[0/3] y[0/0] ) }\noContour[Head]()\n{ oL( x[0/4] y[0/0] ) }\n"
                        "oContour[Extension]()\n{ oL( x[0/5] y[0/0] ) }\n",
                        Lists{{start(0, 0), line(1, 0)},
                              {start(0, 0), line(2, 0)},
                              {start(0, 0), line(3, 0)},
                              {start(0, 0), line(4, 0)},
                              {start(0, 0), line(5, 0)}}},
        ToolContourCase{"unknown_label_leaves_all_empty", "oContour[Shank]()\n{\n  oL( x[0/10] y[0/5] )\n}\n",
                        Lists(kToolContourPartCount)},
        // The label lasts one block; elements outside a first-level block belong to no list.
        ToolContourCase{"label_ends_with_its_block",
                        "oL( x[0/7] y[0/7] )\noContour[Holder]()\n{\n  oL( x[0/1] y[0/1] )\n  {\n"
                        "    oL( x[/8] y[/8] )\n  }\n}\n{\n  oL( x[/9] y[/9] )\n}\n",
                        only(kToolContourHolder, {start(0, 0), line(1, 1)})},
        ToolContourCase{"syntax_error_leaves_all_empty",
                        "oContour[Holder]()\n{\n  oL( x[0/10] y[0/5] )\n  oL( x[`] )\n}\n",
                        Lists(kToolContourPartCount), 1}),
    [](const ::testing::TestParamInfo<ToolContourCase>& p) { return std::string(p.param.what); });

TEST(ToolContourRead, AFileThatCannotBeReadGivesEmptyLists) {
  testing::ScratchDir dir;
  std::string notExchange = dir.write("plain.txt", "oContour[Holder]()\n{ oL( x[0/1] y[0/1] ) }\n");
  // Both an absent file and a file lacking the exchange header clear the start put there
  // beforehand.
  for (const std::string& name : {(dir.path / "absent.tqd").string(), notExchange}) {
    ToolContour contour{};
    ASSERT_EQ(contourListStart(&contour.lists[kToolContourHolder], 1, 1), 1);
    toolContourRead(name.c_str(), &contour);
    for (const ContourElementList& list : contour.lists) EXPECT_EQ(list.count, 0) << name;
    toolContourFree(&contour);
  }
}

}  // namespace
}  // namespace kx
