// Messages to the host and the abort check that long loops poll. Every layer sends through these
// calls; where a message goes is the sink the cycle layer installs at run start (cycle/message_cycle.h).
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace kx {

// The verbose bit of a message level and of the level word.
inline constexpr int kMessageVerbose = 8;
// Id under which free-text messages go out.
inline constexpr int kFreeTextMessageId = 9999;
// A message text longer than this is cut to one character less.
inline constexpr int kMessageTextLimit = 128;

using AbortCheck = int (*)();
// Takes one formatted "id,text" message: 1 when handed over, 0 when nothing received it. Called
// from worker threads too; it must not throw.
using MessageSink = int (*)(const char* text);

// Numbered messages: 2 when the level filter suppresses the message, else 1 (also when no sink
// receives it). `defaultText` is the caller's own text; the host holds the texts for the ids.
int messageNumberLong(int level, int id, const char* defaultText, long value);
int messageNumberText(int level, int id, const char* defaultText, const char* text);
int messageNumberTwoTexts(int level, int id, const char* defaultText, const char* text1, const char* text2);
int messageNumberValue(int level, int id, const char* defaultText, double value);

// Free-text messages (id 9999), sent only when the verbose bit is set in the message's level or in
// the level word; `format` holds exactly one conversion of the value's type. 2 when suppressed, else 1.
int messageFormatInt(int level, const char* format, int value);
int messageFormatDouble(int level, const char* format, double value);

// Formats "id,text" (or "id" for a null text), cuts it and hands it to the installed sink. 1 when
// handed over, 0 when no sink is installed or the sink did not take it.
int messageSend(int id, const char* text);

// Written by the cycle layer when it makes a cycle current; null drops every message.
void setMessageSink(MessageSink sink);

void messageSetLevel(const char* name, int level);
int messageLevel();
// Message text files are not used: accepts the name and returns 0.
int messageSetTextFile(const char* name);

// Holds back what a step sends while it runs beside others, so that it can go out later where the step
// stood when the steps ran one after the other: the messages of the thread that runs the step and of the
// pieces it hands out through forEachTask. Pieces that run side by side add theirs in the order they send.
class MessageCapture {
 public:
  MessageCapture() = default;
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;
  // Sends the held messages in order and forgets them; not while the step still runs.
  void replay();
  // Forgets them unsent: the step's outcome is not used.
  void clear() { texts_.clear(); }
  bool empty() const { return texts_.empty(); }

 private:
  friend int messageSend(int id, const char* text);
  std::mutex lock_;
  std::vector<std::string> texts_;  // formatted and cut, as the sink takes them
};

// The capture this thread's messages go into, null when they go to the sink.
MessageCapture* messageCaptureCurrent();

// While it lives, the messages this thread sends go into the capture (to the sink for null).
class MessageCaptureScope {
 public:
  explicit MessageCaptureScope(MessageCapture* capture);
  explicit MessageCaptureScope(MessageCapture& capture) : MessageCaptureScope(&capture) {}
  ~MessageCaptureScope();
  MessageCaptureScope(const MessageCaptureScope&) = delete;
  MessageCaptureScope& operator=(const MessageCaptureScope&) = delete;

 private:
  MessageCapture* previous_;
};

void setAbortCheck(AbortCheck check);
// The check installed now, null when none is: for putting it back after a pause.
AbortCheck installedAbortCheck();
// The installed check's result, 0 when none is installed; non-zero means stop.
int checkAbort();

}  // namespace kx
