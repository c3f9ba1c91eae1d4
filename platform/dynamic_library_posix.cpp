// The POSIX part of dynamic libraries: dlopen, dladdr, dlsym and dlclose.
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

// The loader gives words and no code.
LibraryError Failure(std::string words) { return LibraryError{{0}, std::move(words)}; }

}  // namespace

const int kMissingArgumentError = EINVAL;

Result<LibraryHandle*, LibraryError> Open(const char* name) {
  TakeLoaderWords();
  // Local binding keeps the module's symbols out of the global scope of the host process; the name
  // goes unchanged so the loader can reuse a library already loaded under it.
  void* library = posix::Dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return Failure(TakeLoaderWords());
  return new LibraryHandle{library};
}

Result<LibraryHandle*, LibraryError> OpenLoaded(const char* name) {
  TakeLoaderWords();
  // RTLD_NOLOAD maps nothing new: only a library already loaded under the name (its SONAME or the
  // name it was loaded by) comes back. That none is, is no news worth the loader's words.
  void* library = posix::Dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  TakeLoaderWords();
  if (library == nullptr) return Failure("");
  return new LibraryHandle{library};
}

Result<LibraryHandle*, LibraryError> OpenBesideThisBinary(const char* name) {
  Dl_info self{};
  if (posix::Dladdr(reinterpret_cast<const void*>(&OpenBesideThisBinary), &self) == 0 ||
      self.dli_fname == nullptr) {
    return Failure("the folder of this library is unknown");
  }
  // A library loaded by a relative path names no folder for sure: the process may have changed
  // its current folder since, and the current folder is just what must not be searched.
  const std::string own = self.dli_fname;
  if (own.empty() || own.front() != '/') {
    return Failure("the folder of this library is unknown: it was loaded as \"" + own + "\"");
  }
  const std::string path = own.substr(0, own.rfind('/') + 1) + name;
  TakeLoaderWords();
  void* library = posix::Dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return Failure(TakeLoaderWords());
  return new LibraryHandle{library};
}

Result<void*, LibraryError> Find(LibraryHandle* library, const char* name) {
  TakeLoaderWords();
  void* address = posix::Dlsym(library->library, name);
  // Only dlerror tells a missing symbol from one that resolves to null.
  if (address == nullptr) {
    std::string words = TakeLoaderWords();
    if (!words.empty()) return Failure(std::move(words));
  }
  return address;
}

void Close(LibraryHandle* library) noexcept {
  posix::Dlclose(library->library);
  delete library;
}

}  // namespace library_native
}  // namespace platform
