/*
 * Runs whole exchange files through tqdRun with handlers that record each call as a "kind name
 * label" line, then compares those lines, the messages caught by the capture cycle and the return
 * value. The return is 1 for a finished run, 0 for an unreadable file or a handler that stopped,
 * -1 for a syntax error, or whatever the header callback returned. The fixture counts open
 * descriptors before and after each test, so every way out of a run must close what it opened.
 * Further tests cover handler registration and tqdOpen.
 */
#include "model/tqd_interpreter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cycle/message_cycle.h"
#include "geom/messages.h"
#include "model/tqd_file.h"
#include "model/tqd_reader.h"
#include "tests/model/tqd_test_files.h"
#include "tests/output/record_capture.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Offsets in error messages count from the first byte of the file, so the tests add the size of
// this header to positions in the body.
const std::string kHeader = "Karvelo Data Exchange File\ntQD-Version: 1.0\nGeometry\nTQD Writing Library\n\n";

// Each entry of /proc/self/fd is an open descriptor; the one the iterator itself holds is counted
// in every call alike, so only differences between counts matter.
std::size_t openDescriptorCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// What the handlers saw, in order: "kind name label" (and "text=..." for a method text read from the stream).
struct Seen {
  std::vector<std::string> lines;
  std::string stopAt;  // a handler returns 0 for the object of this name
};

std::string line(const TqdStatement* s) {
  return std::string(1, static_cast<char>(s->kind)) + " " + s->name + " " + s->label;
}

int recordObject(TqdStatement* s, TqdVarTable*, void* user) {
  auto* seen = static_cast<Seen*>(user);
  seen->lines.push_back(line(s));
  // Returning 0 makes tqdRun stop at this statement and return 0 itself.
  return s->name == seen->stopAt ? 0 : 1;
}

int recordMethod(TqdStatement* s, TqdVarTable*, void* user) {
  auto* seen = static_cast<Seen*>(user);
  std::string text;
  // A text that fits comes as the first argument's value; a longer one leaves the arguments empty
  // and gives the stream with textStart and textEnd, and fread takes textEnd - textStart bytes
  // from where the run left the stream.
  if (!s->arguments.empty()) {
    text = s->arguments[0].value;
  } else if (s->stream) {
    // A text too long to hold: read it where the run has put the stream.
    text.resize(static_cast<std::size_t>(s->textEnd - s->textStart));
    text.resize(std::fread(text.data(), 1, text.size(), s->stream));
  }
  // Records the size with the first and last three bytes: a 5000-byte text read together with its
  // closing paren gives 5001, and "<qq" followed by "q>)" gives "<qqq>)".
  seen->lines.push_back(line(s) + " text=" + std::to_string(text.size()) + ":" + text.substr(0, 3) +
                        (text.size() > 3 ? text.substr(text.size() - 3) : ""));
  return 1;
}

struct InterpreterDeleter {
  void operator()(TqdInterpreter* in) const { tqdInterpreterFree(in); }
};
using InterpreterPtr = std::unique_ptr<TqdInterpreter, InterpreterDeleter>;

// An interpreter that records the objects "A" and "B" and the method "do".
InterpreterPtr recordingInterpreter(Seen* seen) {
  InterpreterPtr in(tqdInterpreterCreate(seen, nullptr, nullptr, nullptr));
  EXPECT_TRUE(in);
  EXPECT_EQ(tqdRegisterObjectHandler(in.get(), "A", recordObject), 1);
  EXPECT_EQ(tqdRegisterObjectHandler(in.get(), "B", recordObject), 1);
  EXPECT_EQ(tqdRegisterMethodHandler(in.get(), "do", recordMethod), 1);
  return in;
}

class TqdRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    capture_.listen(0);
    messageSetCycle(&capture_.cycle);
    messageSetLevel(nullptr, 3);
    descriptors_ = openDescriptorCount();
  }
  void TearDown() override {
    messageSetCycle(nullptr);
    EXPECT_EQ(openDescriptorCount(), descriptors_) << "a stream was left open";
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const test::Captured& c : capture_.log.records) out.push_back(c.record.value());
    return out;
  }
  // Each call rewrites geo.tqd and builds a fresh interpreter, so label numbering starts over with
  // every call.
  int run(const std::string& body, Seen* seen, int (*header)(TqdFileHeader*) = nullptr) {
    path_ = dir_.write("geo.tqd", kHeader + body);
    InterpreterPtr in = recordingInterpreter(seen);
    return tqdRun(path_.c_str(), in.get(), header);
  }

  testing::ScratchDir dir_;
  testing::WorkingDirectory cwd_{dir_.path};  // method statements append to TRQ.TXT
  test::CaptureCycle capture_;
  std::size_t descriptors_ = 0;
  std::string path_;
};

using Lines = std::vector<std::string>;

// Unlabelled statements are numbered per block and per kind: inside the braces A counts from 1
// again, the label own still uses number 2, and after the block B gets 3. Methods count apart from
// objects, and setting objectCounter to 7 makes the next object 7.
TEST_F(TqdRunTest, LabelsObjectsAndMethodsPerScope) {
  Seen seen;
  EXPECT_EQ(run("oA() oB() { oA() oA[own]() oA() } oB()\n"
                "mdo(x) { mdo(y) } mdo[m](z) mdo(w)\n"
                "v objectCounter(7)\noA()\n",
                &seen),
            1);
  EXPECT_EQ(seen.lines, (Lines{"o A 1", "o B 2", "o A 1", "o A own", "o A 3", "o B 3", "m do 1 text=1:x",
                               "m do 1 text=1:y", "m do m text=1:z", "m do 3 text=1:w", "o A 7"}));
  EXPECT_TRUE(messages().empty());
}

TEST_F(TqdRunTest, UnregisteredNamesGoOnAndAStoppingHandlerEndsTheRun) {
  Seen seen;
  EXPECT_EQ(run("oOther() mother(t) oA() vx(1) { } oB()", &seen), 1);
  // Statements without a handler still use up their numbers (Other gets 1, so A gets 2), while a
  // variable or an empty block uses none.
  EXPECT_EQ(seen.lines, (Lines{"o A 2", "o B 3"}));

  Seen stop;
  stop.stopAt = "A";
  EXPECT_EQ(run("oB() oA() oB()", &stop), 0);
  EXPECT_EQ(stop.lines, (Lines{"o B 1", "o A 2"})) << "nothing after the stopping handler";
}

// rejectHeader's 5 comes back as tqdRun's result and no handler runs; acceptHeader checks the
// major version and writer line read from kHeader.
int rejectHeader(TqdFileHeader* h) { return h->fileKind == "Geometry" ? 5 : 1; }
int acceptHeader(TqdFileHeader* h) { return h->majorVersion == 1 && h->writerLine == "TQD Writing Library" ? 1 : 0; }

TEST_F(TqdRunTest, HeaderCallbackDecidesFirst) {
  Seen seen;
  EXPECT_EQ(run("oA()", &seen, rejectHeader), 5);
  EXPECT_TRUE(seen.lines.empty());
  EXPECT_EQ(run("oA()", &seen, acceptHeader), 1);
  EXPECT_EQ(seen.lines, Lines{"o A 1"});
  EXPECT_EQ(run("", &seen), 1) << "a file without statements";
}

TEST_F(TqdRunTest, SyntaxErrorStopsWithOneMessage) {
  Seen seen;
  const std::string body = "oA()\noB()\noA( x[1] ? )\noB()\n";
  // A '?' inside the argument list gives error 11 at its own byte, counted from the file start;
  // the two statements before it were already handled.
  EXPECT_EQ(run(body, &seen), -1);
  EXPECT_EQ(seen.lines, (Lines{"o A 1", "o B 2"}));
  const long offset = static_cast<long>(kHeader.size() + body.find('?'));
  EXPECT_EQ(messages(), Lines{"9999,error 11 at byte " + std::to_string(offset) + " in " + path_});

  capture_.log.records.clear();
  // Input ending inside the argument list gives error 1 at the end of the file, which lies 8 bytes
  // ("oA( x[1]") after the header.
  EXPECT_EQ(run("oA( x[1]", &seen), -1);
  EXPECT_EQ(messages(), Lines{"9999,error 1 at byte " + std::to_string(kHeader.size() + 8) + " in " + path_});
}

TEST_F(TqdRunTest, FilesThatCannotBeReadGiveZero) {
  Seen seen;
  InterpreterPtr in = recordingInterpreter(&seen);
  // A missing file and one whose title does not match give 0 with no message, as does a null
  // interpreter.
  EXPECT_EQ(tqdRun((dir_.path / "missing.tqd").c_str(), in.get(), nullptr), 0);
  std::string bad = dir_.write("bad.tqd", "Not an exchange file\n");
  EXPECT_EQ(tqdRun(bad.c_str(), in.get(), nullptr), 0);
  EXPECT_EQ(tqdRun(bad.c_str(), nullptr, nullptr), 0);
  EXPECT_TRUE(seen.lines.empty());
  EXPECT_TRUE(messages().empty());
}

TEST_F(TqdRunTest, LongMethodTextIsReadFromTheStream) {
  std::string text(5000, 'q');
  text.front() = '<';
  text.back() = '>';
  Seen seen;
  EXPECT_EQ(run("oA()\nmdo(" + text + ")\noB()\nmdo[n](" + text + ")oA()", &seen), 1);
  EXPECT_EQ(seen.lines, (Lines{"o A 1", "m do 1 text=5001:<qqq>)", "o B 2", "m do n text=5001:<qqq>)", "o A 3"}));
}

// Writes the bytes into a FIFO from another thread while the run reads it.
int runThroughFifo(const fs::path& fifo, const std::string& bytes, TqdInterpreter* in) {
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader may close before the writer is done: a write error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  // Opening a FIFO blocks until both a reader and a writer arrive, so the writer runs on its own
  // thread while tqdRun opens the reading end.
  std::thread writer([&] {
    std::ofstream out(fifo, std::ios::binary);
    out << bytes;
  });
  int result = tqdRun(fifo.c_str(), in, nullptr);
  writer.join();
  return result;
}

TEST_F(TqdRunTest, FifoIsClosedOnEveryWayOut) {
  Seen seen;
  InterpreterPtr in = recordingInterpreter(&seen);
  EXPECT_EQ(runThroughFifo(dir_.path / "clean", kHeader + "oA()\n", in.get()), 1);
  EXPECT_EQ(runThroughFifo(dir_.path / "broken", kHeader + "oA() oA( ` )\n", in.get()), -1);
  EXPECT_EQ(runThroughFifo(dir_.path / "noheader", "Other\n", in.get()), 0);
  // A long method text in a stream that cannot seek: the handler would get a misplaced stream.
  EXPECT_EQ(runThroughFifo(dir_.path / "long", kHeader + "mdo(" + std::string(5000, 'q') + ")\n", in.get()), -1);
  // The same interpreter runs four times and its counter goes on across runs, so the second A gets
  // 2. Only the syntax error and the long text log a message, the second because a FIFO cannot
  // move back to the text.
  EXPECT_EQ(seen.lines, (Lines{"o A 1", "o A 2"})) << "the interpreter counts on across runs";
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_NE(messages()[1].find("cannot move to byte"), std::string::npos) << messages()[1];
}

// A null handler puts the default back in A's slot. An empty or null name and a null interpreter
// are refused with 0, and with nullptr for the other creation arguments the interpreter holds the
// default variable, open and close handlers.
TEST(TqdInterpreter, RegistersAndReplacesHandlers) {
  Seen seen;
  InterpreterPtr in(tqdInterpreterCreate(&seen, nullptr, nullptr, nullptr));
  ASSERT_TRUE(in);
  EXPECT_EQ(tqdRegisterObjectHandler(in.get(), "A", recordObject), 1);
  EXPECT_EQ(tqdRegisterObjectHandler(in.get(), "A", nullptr), 1) << "back to the default handler";
  EXPECT_EQ(tqdRegisterObjectHandler(in.get(), "", recordObject), 0);
  EXPECT_EQ(tqdRegisterObjectHandler(in.get(), nullptr, recordObject), 0);
  EXPECT_EQ(tqdRegisterMethodHandler(nullptr, "do", recordMethod), 0);
  EXPECT_EQ(in->objectHandlers.size(), 2u);
  EXPECT_EQ(in->objectHandlers[1], tqdDefaultHandler);
  EXPECT_EQ(in->variableHandler, tqdDefaultVarHandler);
  EXPECT_EQ(in->openHandler, tqdDefaultOpenHandler);
  EXPECT_EQ(in->closeHandler, tqdDefaultCloseHandler);
  tqdInterpreterFree(nullptr);
}

// ---- tqdOpen ----

TEST(TqdOpen, ExpandsHomeAndClosesRejectedFiles) {
  testing::ScratchDir dir;
  dir.write("geo.tqd", kHeader + "oA()\n");
  dir.write("bad.tqd", "Karvelo Data Exchange File\ntQD-Version: 2.0\nGeometry\n");
  TqdFileHeader header;
  header.fileKind = "stale";
  {
    testing::EnvironmentValue home("HOME", dir.path.c_str());
    // tqdOpen expands a leading ~ from HOME, fills the given header record and leaves the stream
    // at the first statement. A version 2.0 file, a missing file, an expanded name over its limit,
    // a null header, an unset HOME or a null name all give nullptr.
    std::FILE* f = tqdOpen("~/geo.tqd", &header);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(header.fileKind, "Geometry");
    TqdStatement s;
    EXPECT_EQ(tqdReadStatement(f, &s), 1);
    EXPECT_EQ(s.name, "A");
    EXPECT_EQ(tqdReadStatement(f, &s), 0);
    EXPECT_EQ(s.kind, 0) << "the record is cleared before reading";
    EXPECT_EQ(tqdClose(f), 1);

    const std::size_t descriptors = openDescriptorCount();
    EXPECT_EQ(tqdOpen("~/bad.tqd", &header), nullptr);
    EXPECT_EQ(openDescriptorCount(), descriptors) << "a rejected file is closed";
    EXPECT_EQ(tqdOpen("~/missing.tqd", &header), nullptr);
    EXPECT_EQ(tqdOpen(("~/" + std::string(600, 'x')).c_str(), &header), nullptr) << "expanded name too long";
    EXPECT_EQ(tqdOpen("~/geo.tqd", nullptr), nullptr);
  }
  {
    testing::EnvironmentValue noHome("HOME", nullptr);
    EXPECT_EQ(tqdOpen("~/geo.tqd", &header), nullptr);
  }
  EXPECT_EQ(tqdOpen(nullptr, &header), nullptr);
  EXPECT_EQ(tqdReadStatement(nullptr, nullptr), 0);
}

TEST(TqdOpen, StandardInputIsReadAndStaysOpen) {
  testing::ScratchDir dir;
  std::string path = dir.write("in.tqd", kHeader + "oA() oB()\n");
  ASSERT_NE(std::freopen(path.c_str(), "rb", stdin), nullptr);
  Seen seen;
  InterpreterPtr in = recordingInterpreter(&seen);
  // The name "| stdin" makes tqdRun read standard input, here redirected from a file, and leave it
  // open afterwards.
  EXPECT_EQ(tqdRun("| stdin", in.get(), nullptr), 1);
  EXPECT_EQ(seen.lines, (Lines{"o A 1", "o B 2"}));
  EXPECT_NE(fcntl(fileno(stdin), F_GETFD), -1) << "standard input stays open";
}

}  // namespace
}  // namespace kx
