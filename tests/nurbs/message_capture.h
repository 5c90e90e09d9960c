// Keeps the messages sent while alive (numbered ones and, in verbose mode, the free-text traces) as
// their "id,text" strings.
#pragma once

#include <string>
#include <vector>

#include "cycle/message_cycle.h"
#include "geom/messages.h"
#include "tests/output/record_capture.h"

namespace kx::test {

class MessageCapture {
 public:
  explicit MessageCapture(bool verbose = true) : level_(messageLevel()) {
    capture_.listen(0);
    messageSetCycle(&capture_.cycle);
    messageSetLevel(nullptr, verbose ? 3 | kMessageVerbose : 3);
  }
  ~MessageCapture() {
    messageSetCycle(nullptr);
    messageSetLevel(nullptr, level_);
  }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Captured& r : capture_.log.records) out.push_back(r.record.value());
    return out;
  }
  bool has(const std::string& text) const {
    for (const std::string& t : texts())
      if (t == text) return true;
    return false;
  }
  // Whether some message starts with the prefix.
  bool hasPrefix(const std::string& prefix) const {
    for (const std::string& t : texts())
      if (t.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  void clear() { capture_.log.records.clear(); }

 private:
  int level_;
  CaptureCycle capture_;
};

}  // namespace kx::test
