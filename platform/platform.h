// The only layer that talks to the operating system.
#pragma once

#include <stdio.h>

#include <cstdio>
#include <string>

namespace kx::platform {

using LibraryHandle = void*;

// Loads a shared library with immediate binding, symbols kept local. Null when it cannot be loaded.
LibraryHandle libraryLoad(const char* path);
// The handle of a library the process already holds, or null; takes no new reference.
LibraryHandle libraryFindLoaded(const char* path);
void* librarySymbol(LibraryHandle lib, const char* name);
void libraryFree(LibraryHandle lib);
// Last loader error text, for diagnostics.
std::string libraryError();

// Full path of the shared object that contains `address` (empty when unknown).
std::string moduleFileOf(const void* address);

int processId();
// 0 on success.
int removeFile(const char* path);
// Replaces `to` by `from` in one step (same file system): 0 on success.
int renameFile(const char* from, const char* to);
bool isRegularFile(std::FILE* f);
// Value of HOME, or null.
const char* homeDirectory();
// Value of an environment variable, or null.
const char* environmentValue(const char* name);

// Character-by-character reading of a stream: stdio's lock is taken once for a whole run of reads
// instead of once per character. Other stdio calls on the stream stay allowed on this thread.
class StreamReadLock {
 public:
  explicit StreamReadLock(std::FILE* f) : f_(f) { flockfile(f_); }
  ~StreamReadLock() { funlockfile(f_); }
  StreamReadLock(const StreamReadLock&) = delete;
  StreamReadLock& operator=(const StreamReadLock&) = delete;

 private:
  std::FILE* f_;
};
// Only while this thread holds a StreamReadLock of f.
inline int streamGetcLocked(std::FILE* f) { return getc_unlocked(f); }

}  // namespace kx::platform
