/*
 * Tests the error trace. errTraceSet always stores the last failure as code, file and line. When a
 * switch file named by an environment variable holds DEBUG and 1 on one line, it also appends a
 * line for each negative code to vynerrno.txt in the working directory. The switch is read on the
 * first query after errTraceRearmSwitch and kept until the next rearm. The fixture gives each test
 * its own temporary directory and switch path, then rearms and clears. The tests cover switch
 * parsing, name truncation, writing to a stream and concurrent writers.
 */
#include "geom/error_trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug_switch.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh working directory (the trace file lands there) with the
// switch file pointed at a file of that directory.
class ErrorTraceTest : public ::testing::Test {
 protected:
  // The working directory and the environment variable are set before rearming, so the next query
  // reads this test's switch file. errTraceClear drops a record left by an earlier test.
  void SetUp() override {
    oldCwd_ = fs::current_path();
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/kx_errtrace_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::current_path(dir_);
    switchFile_ = (dir_ / "switch.info").string();
    setenv(platform::kDebugSwitchEnv, switchFile_.c_str(), 1);
    errTraceRearmSwitch();
    errTraceClear();
  }
  // Rearming after unsetting the variable keeps a cached switch state from leaking into the next
  // test. The old directory is restored before the temporary one is removed.
  void TearDown() override {
    unsetenv(platform::kDebugSwitchEnv);
    errTraceRearmSwitch();
    fs::current_path(oldCwd_);
    fs::remove_all(dir_);
  }
  // Each call truncates the file and replaces its contents.
  void writeSwitch(const std::string& text) { std::ofstream(switchFile_, std::ios::binary) << text; }
  fs::path tracePath() const { return dir_ / "vynerrno.txt"; }
  std::string traceText() const {
    std::ifstream in(tracePath(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path oldCwd_;
  fs::path dir_;
  std::string switchFile_;
};

TEST_F(ErrorTraceTest, NoSwitchFileWritesNothing) {
  // Without a switch file the call returns 0 and nothing is written, but the record is still kept.
  EXPECT_EQ(errTraceSet(-3, "x", 12), 0);
  EXPECT_EQ(errTraceDebugEnabled(), 0);
  EXPECT_FALSE(fs::exists(tracePath()));
  EXPECT_EQ(errTraceRecord().code, -3);
  EXPECT_EQ(errTraceRecord().line, 12);
  EXPECT_STREQ(errTraceRecord().file, "x");
}

TEST_F(ErrorTraceTest, SwitchOnAppendsEachFailure) {
  writeSwitch("DEBUG=1\n");
  errTraceSet(-3, "x", 12);
  errTraceSet(-7, "collide.cpp", 400);
  EXPECT_EQ(traceText(), "code = -3, line = 12, file = x\ncode = -7, line = 400, file = collide.cpp\n");
}

TEST_F(ErrorTraceTest, NonNegativeCodesNeverWrite) {
  writeSwitch("DEBUG=1\n");
  ASSERT_EQ(errTraceDebugEnabled(), 1);
  // Codes of 0 and above are never written to the file. The record still takes them, as the final
  // code 0 shows.
  errTraceSet(5, "x", 1);
  errTraceSet(0, "x", 2);
  EXPECT_FALSE(fs::exists(tracePath()));
  EXPECT_EQ(errTraceRecord().code, 0);
}

TEST_F(ErrorTraceTest, SwitchContents) {
  const std::string longGap(60, ' ');
  struct Case {
    std::string text;
    int on;
  } cases[] = {
      {"DEBUG=1", 1},   {"# trace\nDEBUG = 1\n", 1},
      {"DEBUG=0\n", 0}, {"DEBUG\n1\n", 0},               // the two words must share a line
      {"debug=1\n", 0}, {"DEBUG" + longGap + "1\n", 0},  // a long line is tested piece by piece
      {"", 0},
  };
  // Each case is rearmed so the newly written contents are read, not the cached result.
  for (const Case& c : cases) {
    writeSwitch(c.text);
    errTraceRearmSwitch();
    EXPECT_EQ(errTraceDebugEnabled(), c.on) << '"' << c.text << '"';
  }
}

TEST_F(ErrorTraceTest, SwitchIsReadOnlyOnce) {
  // The first query caches off. Creating the switch afterwards changes nothing until a rearm.
  EXPECT_EQ(errTraceDebugEnabled(), 0);
  writeSwitch("DEBUG=1\n");
  EXPECT_EQ(errTraceDebugEnabled(), 0);
  errTraceSet(-1, "x", 1);
  EXPECT_FALSE(fs::exists(tracePath()));
}

TEST_F(ErrorTraceTest, LongAndNullFileNames) {
  const std::string name(300, 'n');
  errTraceSet(-1, name.c_str(), 1);
  // The record keeps at most the first 255 characters of a name. A null name is stored as an empty
  // string.
  EXPECT_EQ(std::string(errTraceRecord().file), name.substr(0, 255));
  errTraceSet(-1, nullptr, 2);
  EXPECT_STREQ(errTraceRecord().file, "");
}

TEST_F(ErrorTraceTest, WriteAfterClear) {
  errTraceSet(-9, "y", 3);
  errTraceClear();
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // After a clear, the record is all zero and is written with EMPTY for its name. A null stream
  // returns -1.
  EXPECT_EQ(errTraceWrite(f), 0);
  std::rewind(f);
  char buf[128] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "code = 0, line = 0, file = EMPTY\n");
  EXPECT_EQ(errTraceWrite(nullptr), -1);
}

// Workers of a parallel loop report at once while others read: every record read is one that
// some writer set whole, and the trace file holds one intact line per failure.
TEST_F(ErrorTraceTest, ConcurrentWritersKeepRecordsAndLinesWhole) {
  writeSwitch("DEBUG=1\n");
  constexpr int kThreads = 8, kEach = 100;
  // Writer k, report i: code -(k + 1), line 1000 k + i, file "w<k>_<code>_<line>".
  auto fileOf = [](int code, int line) {
    std::string name("w");
    name += std::to_string(-code - 1);
    name += '_';
    name += std::to_string(code);
    name += '_';
    name += std::to_string(line);
    return name;
  };
  std::atomic<int> torn{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      for (int i = 0; i < kEach; ++i) {
        const int code = -(k + 1), line = 1000 * k + i;
        errTraceSet(code, fileOf(code, line).c_str(), line);
      }
    });
  }
  std::thread reader([&] {
    while (!done.load()) {
      const ErrorTrace t = errTraceRecord();
      // A record whose name does not match its code and line would be a mix of two writes.
      if (t.code < 0 && fileOf(t.code, t.line) != t.file) ++torn;
    }
  });
  for (auto& t : threads) t.join();
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);

  std::istringstream lines(traceText());
  std::string lineText;
  std::set<std::string> seen;
  int count = 0;
  while (std::getline(lines, lineText)) {
    int code = 0, line = 0;
    char file[64] = {};
    // %63s leaves room in file[64]; the longest name here, such as w7_-8_7099, is far shorter.
    ASSERT_EQ(std::sscanf(lineText.c_str(), "code = %d, line = %d, file = %63s", &code, &line, file), 3) << lineText;
    EXPECT_EQ(fileOf(code, line), file) << lineText;
    seen.insert(lineText);
    ++count;
  }
  EXPECT_EQ(count, kThreads * kEach);
  // The distinct lines equal the count, so each of the 800 reports appears exactly once.
  EXPECT_EQ(int(seen.size()), kThreads * kEach);
}

TEST_F(ErrorTraceTest, FileExists) {
  writeSwitch("x");
  // fileExists gives 1 only for an existing regular file, and 0 for an empty name, a null name, a
  // missing path or a directory.
  EXPECT_EQ(fileExists(switchFile_.c_str()), 1);
  EXPECT_EQ(fileExists(""), 0);
  EXPECT_EQ(fileExists(nullptr), 0);
  EXPECT_EQ(fileExists((dir_ / "missing").c_str()), 0);
  EXPECT_EQ(fileExists(dir_.c_str()), 0);  // a directory is no file
}

}  // namespace
}  // namespace kx
