#include "geom/messages.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "platform/c_locale.h"

namespace kx {

namespace {

// Written on the host's thread (run set-up, compute hook) before the parallel loops start; read
// from worker threads. Atomic so that a late write is still a clean read.
struct MessageState {
  std::atomic<int> level{3};
  std::atomic<AbortCheck> abortCheck{nullptr};
  std::atomic<MessageSink> sink{nullptr};
};

MessageState& state() {
  static MessageState s;
  return s;
}

// The capture of this thread's messages, null when they go to the sink.
thread_local MessageCapture* tlsCapture = nullptr;

// Values of magnitude below this print as "0": a print threshold, not a geometric tolerance.
constexpr double kZeroValue = 1e-5;

// One character more than the limit: enough to tell "exactly the limit" from "longer".
constexpr std::size_t kMessageBuffer = kMessageTextLimit + 2;

bool isSuppressed(int level) {
  return (level & ~kMessageVerbose) > (state().level.load(std::memory_order_relaxed) & ~kMessageVerbose);
}

bool isVerbose(int level) { return ((level | state().level.load(std::memory_order_relaxed)) & kMessageVerbose) != 0; }

// A failed conversion leaves an empty text rather than whatever the buffer held.
void clearOnError(int n, char* buffer) {
  if (n < 0) buffer[0] = '\0';
}

}  // namespace

int messageSend(int id, const char* text) {
  char out[kMessageBuffer];
  int n = text ? formatC(out, sizeof out, "%d,%s", id, text) : formatC(out, sizeof out, "%d", id);
  clearOnError(n, out);
  if (n > kMessageTextLimit) out[kMessageTextLimit - 1] = '\0';

  if (MessageCapture* capture = tlsCapture) {
    try {
      const std::lock_guard<std::mutex> hold(capture->lock_);
      capture->texts_.emplace_back(out);
    } catch (...) {
      return 0;  // without memory the message is lost, as a sink that cannot take it
    }
    return 1;
  }
  MessageSink sink = state().sink.load(std::memory_order_acquire);
  return sink ? sink(out) : 0;
}

void MessageCapture::replay() {
  MessageSink sink = state().sink.load(std::memory_order_acquire);
  for (const std::string& text : texts_)
    if (sink) sink(text.c_str());
  texts_.clear();
}

MessageCapture* messageCaptureCurrent() { return tlsCapture; }

MessageCaptureScope::MessageCaptureScope(MessageCapture* capture) : previous_(tlsCapture) { tlsCapture = capture; }

MessageCaptureScope::~MessageCaptureScope() { tlsCapture = previous_; }

int messageNumberLong(int level, int id, const char*, long value) {
  if (isSuppressed(level)) return 2;
  char text[32];
  formatC(text, sizeof text, "%ld", value);
  messageSend(id, text);
  return 1;
}

int messageNumberText(int level, int id, const char*, const char* text) {
  if (isSuppressed(level)) return 2;
  messageSend(id, text);
  return 1;
}

int messageNumberTwoTexts(int level, int id, const char*, const char* text1, const char* text2) {
  if (isSuppressed(level)) return 2;
  // Only the first characters can go out: a bounded buffer is enough.
  char text[kMessageBuffer];
  int n = std::snprintf(text, sizeof text, "%s,%s", text1 ? text1 : "", text2 ? text2 : "");
  clearOnError(n, text);
  messageSend(id, text);
  return 1;
}

int messageNumberValue(int level, int id, const char*, double value) {
  if (isSuppressed(level)) return 2;
  char text[kMessageBuffer];
  if (std::fabs(value) < kZeroValue) {
    text[0] = '0';
    text[1] = '\0';
  } else {
    clearOnError(formatC(text, sizeof text, "%.6f", value), text);
  }
  messageSend(id, text);
  return 1;
}

namespace {

// Free text goes out only with the verbose bit.
template <class Value>
int messageFormatValue(int level, const char* format, Value value) {
  if (isSuppressed(level)) return 2;
  char text[kMessageBuffer];
  clearOnError(formatC(text, sizeof text, format ? format : "", value), text);
  if (isVerbose(level)) messageSend(kFreeTextMessageId, text);
  return 1;
}

}  // namespace

int messageFormatInt(int level, const char* format, int value) { return messageFormatValue(level, format, value); }

int messageFormatDouble(int level, const char* format, double value) {
  return messageFormatValue(level, format, value);
}

void messageSetLevel(const char*, int level) { state().level.store(level, std::memory_order_relaxed); }

int messageLevel() { return state().level.load(std::memory_order_relaxed); }

int messageSetTextFile(const char*) { return 0; }

void setMessageSink(MessageSink sink) { state().sink.store(sink, std::memory_order_release); }

void setAbortCheck(AbortCheck check) { state().abortCheck.store(check, std::memory_order_release); }

AbortCheck installedAbortCheck() { return state().abortCheck.load(std::memory_order_acquire); }

int checkAbort() {
  AbortCheck check = state().abortCheck.load(std::memory_order_acquire);
  return check ? check() : 0;
}

}  // namespace kx
