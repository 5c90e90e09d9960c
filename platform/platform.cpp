#include "platform/platform.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace kx::platform {

LibraryHandle libraryLoad(const char* path) {
  if (!path || !*path) return nullptr;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

LibraryHandle libraryFindLoaded(const char* path) {
  if (!path || !*path) return nullptr;
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  // RTLD_NOLOAD still takes a reference when the library is present: give it back.
  if (h) dlclose(h);
  return h;
}

void* librarySymbol(LibraryHandle lib, const char* name) {
  if (!lib || !name) return nullptr;
  return dlsym(lib, name);
}

void libraryFree(LibraryHandle lib) {
  if (lib) dlclose(lib);
}

std::string libraryError() {
  const char* e = dlerror();
  return e ? e : "";
}

std::string moduleFileOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
  // The loader keeps the name the library was opened with, which may be relative to a working
  // directory the host changes later: make it absolute now.
  if (char* full = realpath(info.dli_fname, nullptr)) {
    std::string path = full;
    std::free(full);
    return path;
  }
  return info.dli_fname;
}

int processId() { return static_cast<int>(getpid()); }

int removeFile(const char* path) { return path ? unlink(path) : -1; }

int renameFile(const char* from, const char* to) { return from && to ? std::rename(from, to) : -1; }

bool isRegularFile(std::FILE* f) {
  if (!f) return false;
  struct stat st {};
  if (fstat(fileno(f), &st) != 0) return false;
  return S_ISREG(st.st_mode);
}

const char* homeDirectory() { return std::getenv("HOME"); }

const char* environmentValue(const char* name) { return name ? std::getenv(name) : nullptr; }

}  // namespace kx::platform
