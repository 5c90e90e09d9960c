// Scratch polyhedron files and captured messages for the polyhedron reader and facet list tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cycle/message_cycle.h"
#include "geom/messages.h"
#include "tests/cycle/scratch_files.h"
#include "tests/output/record_capture.h"

namespace kx::testing {

inline const std::string kPolyHeader = "Karvelo Data Exchange File\ntQD-Version: 1.0\nPolyhedron\nTest writer\n";

// A scratch folder as working directory (method statements may append to TRQ.TXT there) and the
// messages sent while the fixture lives.
class PolyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    capture_.listen(0);
    messageSetCycle(&capture_.cycle);
    messageSetLevel(nullptr, 3);
  }
  void TearDown() override { messageSetCycle(nullptr); }

  // Writes the header and the body; returns the path.
  std::string file(const std::string& body, const char* name = "part.tqd") {
    return dir_.write(name, kPolyHeader + body);
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const test::Captured& c : capture_.log.records) out.push_back(c.record.value());
    return out;
  }
  void clearMessages() { capture_.log.records.clear(); }

  ScratchDir dir_;
  WorkingDirectory cwd_{dir_.path};
  test::CaptureCycle capture_;
};

}  // namespace kx::testing
