/*
 * Runs a whole exchange file through a table of handlers. tqdRun opens the file, offers its header
 * to an optional callback, then reads each statement into one reused record and hands it to
 * dispatch. Object and method names are looked up in two tries, whose indexes pick slots in two
 * parallel handler vectors; variable, open and close statements go to the interpreter's three
 * fixed handlers. All handlers share the interpreter's variable table, which also numbers
 * unlabelled objects and methods before their handler runs.
 */
#include "model/tqd_interpreter.h"

#include <new>

#include "geom/messages.h"
#include "model/tqd_file.h"
#include "model/tqd_reader.h"

namespace kx {
namespace {

// The trie numbers names from 1, so the vector is grown to index + 1 with default handlers in any
// new slot. Example: the first name gets 1 and the vector grows from 1 to 2 slots. A name
// registered again gets its old index, and its handler is replaced.
int registerHandler(TqdNameTrie& names, std::vector<TqdHandler>& handlers, const char* name, TqdHandler handler) {
  if (!name || !*name) return 0;
  std::int32_t index = tqdTrieInsert(&names, name);
  if (index <= 0) return 0;
  const auto slot = static_cast<std::size_t>(index);
  try {
    // If this throws, the trie keeps the name but it has no slot; handlerFor's size check then
    // gives it the default handler.
    if (handlers.size() <= slot) handlers.resize(slot + 1, tqdDefaultHandler);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  handlers[slot] = handler ? handler : tqdDefaultHandler;
  return 1;
}

TqdHandler handlerFor(const TqdNameTrie& names, const std::vector<TqdHandler>& handlers, const std::string& name) {
  // An unknown name finds 0, and slot 0 holds the default handler.
  const auto slot = static_cast<std::size_t>(tqdTrieFind(&names, name.c_str()));
  return slot < handlers.size() ? handlers[slot] : tqdDefaultHandler;
}

constexpr int kReadErrorLevel = 9;

// A long method text the stream cannot be moved to.
void reportSeekFailure(const char* fileName, long offset) {
  char text[kMessageTextLimit + 1];
  std::snprintf(text, sizeof text, "cannot move to byte %ld in %s", offset, fileName);
  messageNumberText(kReadErrorLevel, kFreeTextMessageId, "* Error: Read error in %s", text);
}

// A negative offset is the tokenizer's -1 for a position it could not read, so it fails without
// calling fseek.
bool moveTo(std::FILE* stream, long offset) { return offset >= 0 && std::fseek(stream, offset, SEEK_SET) == 0; }

// One statement to its handler; -1 when the stream cannot be put where the handler needs it.
int dispatch(TqdInterpreter& in, TqdStatement& st, const char* fileName) {
  TqdHandler handler = nullptr;
  switch (st.kind) {
    case 'o':
      tqdAutoLabelObject(&in.variables, &st);
      return handlerFor(in.objectNames, in.objectHandlers, st.name)(&st, &in.variables, in.userData);
    case 'm': {
      // A method text that fitted arrives as its single argument. With no arguments, the stream is
      // set only for a text too long to hold, and the handler reads it from textStart.
      std::FILE* textStream = st.arguments.empty() ? st.stream : nullptr;
      if (textStream && !moveTo(textStream, st.textStart)) {
        reportSeekFailure(fileName, st.textStart);
        return kTqdRunFailed;
      }
      tqdAutoLabelMethod(&in.variables, &st);
      int result = handlerFor(in.methodNames, in.methodHandlers, st.name)(&st, &in.variables, in.userData);
      // Moving behind the text is needed only when reading goes on: the next statement must start
      // after the closing ')', wherever the handler left the stream.
      if (result == kTqdGoOn && textStream && !moveTo(textStream, st.textEnd)) {
        reportSeekFailure(fileName, st.textEnd);
        return kTqdRunFailed;
      }
      return result;
    }
    case 'v':
      handler = in.variableHandler;
      break;
    case '{':
      handler = in.openHandler;
      break;
    case '}':
      handler = in.closeHandler;
      break;
    // Any other kind is passed over and the run goes on.
    default:
      return 1;
  }
  // Never null: tqdInterpreterCreate replaces a default only with a non-null handler.
  return handler(&st, &in.variables, in.userData);
}

}  // namespace

int tqdDefaultHandler(TqdStatement*, TqdVarTable*, void*) { return 1; }

int tqdDefaultVarHandler(TqdStatement* statement, TqdVarTable* variables, void*) {
  if (statement) tqdVarSet(variables, statement->name.c_str(), statement->label.c_str());
  return 1;
}

int tqdDefaultOpenHandler(TqdStatement*, TqdVarTable* variables, void*) {
  tqdVarPushScope(variables);
  return 1;
}

int tqdDefaultCloseHandler(TqdStatement*, TqdVarTable* variables, void*) {
  tqdVarPopScope(variables);
  return 1;
}

TqdInterpreter* tqdInterpreterCreate(void* userData, TqdHandler variableHandler, TqdHandler openHandler,
                                     TqdHandler closeHandler) {
  try {
    auto* in = new TqdInterpreter;
    in->userData = userData;
    if (variableHandler) in->variableHandler = variableHandler;
    if (openHandler) in->openHandler = openHandler;
    if (closeHandler) in->closeHandler = closeHandler;
    return in;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void tqdInterpreterFree(TqdInterpreter* interpreter) { delete interpreter; }

int tqdRegisterObjectHandler(TqdInterpreter* interpreter, const char* name, TqdHandler handler) {
  return interpreter ? registerHandler(interpreter->objectNames, interpreter->objectHandlers, name, handler) : 0;
}

int tqdRegisterMethodHandler(TqdInterpreter* interpreter, const char* name, TqdHandler handler) {
  return interpreter ? registerHandler(interpreter->methodNames, interpreter->methodHandlers, name, handler) : 0;
}

int tqdRun(const char* fileName, TqdInterpreter* interpreter, int (*headerCallback)(TqdFileHeader*)) {
  if (!interpreter) return kTqdNotRun;
  TqdFileHeader header;
  std::FILE* stream = tqdOpen(fileName, &header);
  if (!stream) return kTqdNotRun;
  int result = kTqdGoOn;
  if (headerCallback) result = headerCallback(&header);
  if (result == kTqdGoOn) {
    TqdStatement statement;
    int read = 0;
    // When a handler stops the run, `read` is still 1, so only a stop by the reader itself is
    // reported as a syntax error.
    while (result == kTqdGoOn && (read = tqdReadStatement(stream, &statement)) == 1)
      result = dispatch(*interpreter, statement, fileName);
    if (read < 0) {
      tqdReportSyntaxError(fileName);
      result = kTqdRunFailed;
    }
  }
  // Also closes a pipe opened by name, which tqdClose alone would leave open.
  tqdCloseOwned(stream);
  return result;
}

}  // namespace kx
