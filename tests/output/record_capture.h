// A cycle record of its own for output tests, with listeners that keep every record they receive.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "cycle/cycle_record.h"
#include "output/event_channel.h"

namespace kx::test {

struct Captured {
  unsigned eventId;
  OutputRecord record;
};

struct CaptureLog {
  std::vector<Captured> records;
  std::vector<int> notifications;
};

struct ListenerTag {
  CaptureLog* log;
  unsigned eventId;
};

inline int captureListener(CycleRecord*, OutputRecord* record, void* data) {
  auto* tag = static_cast<ListenerTag*>(data);
  tag->log->records.push_back({tag->eventId, *record});
  return 1;
}

inline void captureNotification(CycleRecord*, int code, void* data) {
  static_cast<CaptureLog*>(data)->notifications.push_back(code);
}

// Owns a fresh (non-static) cycle record; channels with capturing listeners on request.
class CaptureCycle {
 public:
  CaptureCycle() {
    cycle.title = "Test Cycle";
    cycle.firstRecordPending = 0;
  }
  ~CaptureCycle() {
    freeEventChannels(&cycle);
    variableListFree(cycle.jobVariables);
    variableListFree(cycle.keywordList);
  }
  CaptureCycle(const CaptureCycle&) = delete;
  CaptureCycle& operator=(const CaptureCycle&) = delete;

  // A channel without a function and one capturing listener.
  void listen(unsigned eventId) {
    registerEventChannel(&cycle, eventId, nullptr, nullptr, 1);
    tags.push_back(std::make_unique<ListenerTag>(ListenerTag{&log, eventId}));
    addEventListener(&cycle, eventId, captureListener, tags.back().get(), nullptr, nullptr);
  }
  void listen(std::initializer_list<unsigned> ids) {
    for (unsigned id : ids) listen(id);
  }
  // A capturing listener on every channel the record has.
  void listenToAll() {
    for (EventChannel* ch = cycle.channels; ch; ch = ch->next) {
      tags.push_back(std::make_unique<ListenerTag>(ListenerTag{&log, ch->eventId}));
      addEventListener(&cycle, ch->eventId, captureListener, tags.back().get(), captureListener, tags.back().get());
    }
  }
  void setVar(const char* name, const char* value, std::uint16_t flags = kVarFromCallFile) {
    cycle.jobVariables = variableListSet(cycle.jobVariables, name, value, flags);
  }
  std::vector<std::uint32_t> codes() const {
    std::vector<std::uint32_t> c;
    for (const Captured& r : log.records) c.push_back(r.record.code());
    return c;
  }

  CycleRecord cycle;
  CaptureLog log;
  std::vector<std::unique_ptr<ListenerTag>> tags;
};

}  // namespace kx::test
