// The POSIX part of dynamic libraries: dlopen, dlsym and dlclose.
#include <cerrno>
#include <string>

#include "platform/dynamic_library_native.h"
#include "platform/system_calls_posix.h"

namespace platform {

struct LibraryHandle {
  void* library;
};

namespace library_native {

namespace {

// dlerror reports once and then clears itself; empty when nothing went wrong.
std::string TakeLoaderWords() {
  const char* text = posix::Dlerror();
  return text != nullptr ? text : std::string();
}

}  // namespace

const int kMissingArgumentError = EINVAL;

Result<LibraryHandle*> Open(const char* name, std::string& words) {
  TakeLoaderWords();
  // Local binding keeps the module's symbols out of the global scope of the host process; the name
  // goes unchanged so the loader can reuse a library already loaded under it.
  void* library = posix::Dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    words = TakeLoaderWords();
    return {};
  }
  return {new LibraryHandle{library}};
}

Result<void*> Find(LibraryHandle* library, const char* name, std::string& words) {
  TakeLoaderWords();
  void* address = posix::Dlsym(library->library, name);
  // Only dlerror tells a missing symbol from one that resolves to null.
  if (address == nullptr) words = TakeLoaderWords();
  return {address};
}

void Close(LibraryHandle* library) noexcept {
  posix::Dlclose(library->library);
  delete library;
}

}  // namespace library_native
}  // namespace platform
