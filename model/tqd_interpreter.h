// Table-driven reading of a whole exchange file: each statement goes to a handler chosen by its
// kind and name.
#pragma once

#include <vector>

#include "model/tqd_name_trie.h"
#include "model/tqd_tokenizer.h"
#include "model/tqd_variables.h"

namespace kx {

// Results of the handlers and of tqdRun.
inline constexpr int kTqdGoOn = 1;
inline constexpr int kTqdNotRun = 0;      // tqdRun: no interpreter, or the file or its header refused
inline constexpr int kTqdRunFailed = -1;  // tqdRun: a syntax error, lack of memory or a seek failure

// kTqdGoOn goes on; any other value stops tqdRun, which returns it. A handler that keeps a text copies it.
using TqdHandler = int (*)(TqdStatement* statement, TqdVarTable* variables, void* userData);

// Does nothing and returns 1: the handler of unregistered names.
int tqdDefaultHandler(TqdStatement* statement, TqdVarTable* variables, void* userData);
// tqdVarSet with the statement's name and value; returns 1.
int tqdDefaultVarHandler(TqdStatement* statement, TqdVarTable* variables, void* userData);
// tqdVarPushScope; returns 1.
int tqdDefaultOpenHandler(TqdStatement* statement, TqdVarTable* variables, void* userData);
// tqdVarPopScope; returns 1.
int tqdDefaultCloseHandler(TqdStatement* statement, TqdVarTable* variables, void* userData);

struct TqdInterpreter {
  TqdVarTable variables;
  TqdHandler variableHandler = tqdDefaultVarHandler;  // 'v'
  TqdHandler openHandler = tqdDefaultOpenHandler;     // '{'
  TqdHandler closeHandler = tqdDefaultCloseHandler;   // '}'
  TqdNameTrie objectNames;
  std::vector<TqdHandler> objectHandlers{tqdDefaultHandler};  // by trie index; slot 0 is the default handler
  TqdNameTrie methodNames;
  std::vector<TqdHandler> methodHandlers{tqdDefaultHandler};
  void* userData = nullptr;  // passed to every handler
};

// A null handler selects the default one. Null when memory runs out.
TqdInterpreter* tqdInterpreterCreate(void* userData, TqdHandler variableHandler, TqdHandler openHandler,
                                     TqdHandler closeHandler);
// Null is accepted.
void tqdInterpreterFree(TqdInterpreter* interpreter);

// Registers (or replaces) the handler of an object or method name; a null handler selects the
// default one. 1 on success; 0 for a null interpreter, an empty or null name, or lack of memory.
int tqdRegisterObjectHandler(TqdInterpreter* interpreter, const char* name, TqdHandler handler);
int tqdRegisterMethodHandler(TqdInterpreter* interpreter, const char* name, TqdHandler handler);

// Reads the file (tqdOpen) and hands each statement to its handler, unlabelled objects and methods
// numbered first, until the input ends or a handler returns anything but 1. A method whose text was
// too long to hold finds the stream at its text, and the stream is put behind the text afterwards.
// A header callback, when given, sees the header first; a result other than 1 ends the run with it.
// Returns the last handler's result (kTqdGoOn for a file without statements), kTqdNotRun when there is no
// interpreter or the file cannot be opened or its header is rejected, kTqdRunFailed when reading stopped on a syntax
// error, lack of memory or a method text the stream cannot be moved to (after one message naming the file).
// The stream is closed on every way out; standard input stays open.
int tqdRun(const char* fileName, TqdInterpreter* interpreter, int (*headerCallback)(TqdFileHeader*));

}  // namespace kx
