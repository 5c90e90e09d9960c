#include "output/event_channel.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "cycle/cycle_record.h"
#include "cycle/kernel_library.h"
#include "output/record_codes.h"

namespace kx {

namespace {

// One dispatch at a time, process-wide. Error records of worker threads and auxiliary contours reach the host and the
// POF file under different locks of their callers; this one lock makes every dispatch one at a time. The same thread
// may take it again (the kernel's layer output dispatches back into us, a host callback may send records): the depth
// is counted per thread, and only the outermost hold takes and releases the word.
//
// A held lock is mostly held for well under a microsecond, so a waiter spins a little before it sleeps: sleeping and
// waking through the kernel on every hand-over made many threads together slower than one.
class DispatchMutex {
 public:
  void lock() {
    if (depth()++ > 0) return;
    int expected = kFree;
    if (word_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) return;
    for (int i = 0; i < kSpins; ++i) {
      spinPause();
      expected = kFree;
      if (word_.load(std::memory_order_relaxed) == kFree &&
          word_.compare_exchange_weak(expected, kHeld, std::memory_order_acquire))
        return;
    }
    // Marked as contended so that the holder wakes a sleeper when it lets go.
    while (word_.exchange(kContended, std::memory_order_acquire) != kFree) word_.wait(kContended);
  }
  void unlock() {
    if (--depth() > 0) return;
    if (word_.exchange(kFree, std::memory_order_release) == kContended) word_.notify_one();
  }

 private:
  static constexpr int kFree = 0, kHeld = 1, kContended = 2;
  static constexpr int kSpins = 200;
  static int& depth() {
    thread_local int d = 0;
    return d;
  }
  static void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  std::atomic<int> word_{kFree};
};

// Process-wide dispatch state, safe from any thread: the lock is its only member.
struct DispatchState {
  DispatchMutex lock;
};

DispatchState& dispatchState() {
  static DispatchState state;
  return state;
}

EventChannel* findChannel(CycleRecord* cycle, unsigned eventId) {
  for (EventChannel* ch = cycle->channels; ch; ch = ch->next)
    if (ch->eventId == eventId) return ch;
  return nullptr;
}

// Returns 1 when the event id and the whole record were written.
int writeRedirected(std::FILE* file, unsigned eventId, const OutputRecord* record) {
  unsigned char id[2] = {static_cast<unsigned char>(eventId & 0xFF), static_cast<unsigned char>((eventId >> 8) & 0xFF)};
  if (std::fwrite(id, 1, 2, file) != 2) return 0;
  if (std::fwrite(record->bytes, 1, OutputRecord::kSize, file) != OutputRecord::kSize) return 0;
  return 1;
}

constexpr int kTurningTechnology = 2;
constexpr unsigned kMotionEvent = 31;

}  // namespace

int registerEventChannel(CycleRecord* cycle, unsigned eventId, ChannelFunction function, ChannelFunction pcfFunction,
                         int /*enabled: registration always activates*/) {
  if (!cycle) return 0;
  notifyHost(cycle, 131);
  EventChannel** link = &cycle->channels;
  while (*link && (*link)->eventId < eventId) link = &(*link)->next;
  EventChannel* ch = *link;
  if (!ch || ch->eventId != eventId) {
    ch = static_cast<EventChannel*>(std::calloc(1, sizeof(EventChannel)));
    if (!ch) {
      notifyHost(cycle, 139);
      return 0;
    }
    ch->eventId = static_cast<std::uint16_t>(eventId);
    ch->next = *link;
    *link = ch;
  }
  ch->enabled = 1;
  ch->function = function;
  ch->pcfFunction = pcfFunction;
  notifyHost(cycle, 139);
  return 1;
}

int addEventListener(CycleRecord* cycle, unsigned eventId, ListenerFunction function, void* data,
                     ListenerFunction pcfFunction, void* pcfData) {
  if (!cycle) return 0;
  EventChannel* ch = findChannel(cycle, eventId);
  if (!ch || (!function && !pcfFunction)) return 0;
  auto* l = static_cast<EventListener*>(std::calloc(1, sizeof(EventListener)));
  if (!l) return 0;
  l->function = function;
  l->data = data;
  l->pcfFunction = pcfFunction;
  l->pcfData = pcfData;
  EventListener** link = &ch->listeners;
  while (*link) link = &(*link)->next;
  *link = l;
  return 1;
}

void freeEventChannels(CycleRecord* cycle) {
  if (!cycle) return;
  EventChannel* ch = cycle->channels;
  while (ch) {
    EventListener* l = ch->listeners;
    while (l) {
      EventListener* n = l->next;
      std::free(l);
      l = n;
    }
    EventChannel* next = ch->next;
    std::free(ch);
    ch = next;
  }
  cycle->channels = nullptr;
}

int noOpSucceedChannel(CycleRecord*, OutputRecord*) { return 1; }

OutputRecord* mapTurnMotionRecord(OutputRecord* out, const OutputRecord* record) {
  using R = OutputRecord;
  if (!out || !record) return out;
  *out = *record;
  switch (record->code()) {
    case record_code::kFeed:
      out->setCode(record_code::kTurnFeed);
      std::memcpy(out->bytes + R::kX, record->bytes + R::kY, 8);
      std::memcpy(out->bytes + 48, record->bytes + R::kFeed3102, 8);
      break;
    case record_code::kRapid:
    case record_code::kFeedMove: {
      std::uint32_t xs = record->u32(R::kXSet), ys = record->u32(R::kYSet), zs = record->u32(R::kZSet);
      out->setU32(R::kXSet, ys);
      out->setU32(R::kYSet, zs);
      out->setU32(R::kZSet, xs);
      // A coordinate whose source did not change keeps its old value.
      if (ys == 1) std::memcpy(out->bytes + R::kX, record->bytes + R::kY, 8);
      if (zs == 1) std::memcpy(out->bytes + R::kY, record->bytes + R::kZ, 8);
      if (xs == 1) std::memcpy(out->bytes + R::kZ, record->bytes + R::kX, 8);
      out->setU32(R::kISet, 0);
      out->setU32(R::kJSet, 0);
      out->setU32(R::kKSet, 0);
      out->setF64(R::kI, 0.0);
      out->setF64(R::kJ, 0.0);
      out->setF64(R::kK, 1.0);
      break;
    }
    default:
      break;
  }
  return out;
}

DispatchLock::DispatchLock() { dispatchState().lock.lock(); }
DispatchLock::~DispatchLock() { dispatchState().lock.unlock(); }

int dispatchRecord(CycleRecord* cycle, unsigned eventId, OutputRecord* record) {
  if (!cycle || !record) return 0;
  std::lock_guard<DispatchMutex> guard(dispatchState().lock);

  std::FILE* redirect = nullptr;
  kernelGetRedFile(cycle, &redirect);
  if (redirect) return writeRedirected(redirect, eventId, record);

  // Before the channel lookup: the host adds its listeners for this very record.
  if (cycle->firstRecordPending == 1) {
    cycle->firstRecordPending = 0;
    notifyHost(cycle, 312);
  }

  EventChannel* ch = findChannel(cycle, eventId);
  if (!ch || ch->enabled != 1) return 0;

  if (cycle->pcfMode) {
    int result = ch->pcfFunction ? ch->pcfFunction(cycle, record) : 0;
    for (EventListener* l = ch->listeners; l; l = l->next)
      if (l->pcfFunction) l->pcfFunction(cycle, record, l->pcfData);
    return result;
  }

  int result = ch->function ? ch->function(cycle, record) : 0;
  int technology = 1, exception = 0;
  kernelGetTechnology(cycle, &technology);
  kernelGetTurnMapException(cycle, &exception);
  // Only the listeners see the turning form; the channel function has had the record as it is.
  bool remap = technology == kTurningTechnology && eventId == kMotionEvent && exception == 0;
  for (EventListener* l = ch->listeners; l; l = l->next) {
    if (!l->function) continue;
    if (remap) {
      OutputRecord copy;
      l->function(cycle, mapTurnMotionRecord(&copy, record), l->data);
    } else {
      l->function(cycle, record, l->data);
    }
  }
  return result;
}

}  // namespace kx
