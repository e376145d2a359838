#include "walk/loading/loaded_library.h"

#include <dlfcn.h>

namespace quorvane {
namespace {

std::string LastLoaderError() {
  const char* error = ::dlerror();
  return error ? error : "unknown error";
}

}  // namespace

LoadedLibrary::LoadedLibrary(const char* file) : file_(file) {
  // RTLD_NOW: a library that lacks a symbol it needs fails here, not in the
  // middle of a call. RTLD_LOCAL: its names do not join the process's.
  handle_ = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  // The loader's text names the file: "libsystemd.so.0: cannot open shared
  // object file: No such file or directory".
  if (handle_ == nullptr) problem_ = "cannot load " + LastLoaderError();
}

void* LoadedLibrary::Find(const char* name) {
  if (handle_ == nullptr) return nullptr;
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  if (address == nullptr && problem_.empty()) {
    problem_ = "cannot use " + file_ + ": " + LastLoaderError();
  }
  return address;
}

}  // namespace quorvane
