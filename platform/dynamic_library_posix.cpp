// Shared libraries through dlopen and dlsym.
#include <cerrno>
#include <string>

#include "platform/dynamic_library.h"
#include "platform/system_calls_posix.h"

namespace platform {

struct LibraryHandle {
  void* library;
};

namespace {

// dlerror reports once and then clears itself; null when nothing went wrong.
std::string TakeLoaderMessage() {
  const char* text = posix::Dlerror();
  return text != nullptr ? text : std::string();
}

}  // namespace

void LibraryFreer::operator()(LibraryHandle* library) const noexcept {
  if (library == nullptr) return;
  posix::Dlclose(library->library);
  delete library;
}

LoadLibraryResult LoadDynamicLibrary(const char* name) {
  LoadLibraryResult result;
  if (name == nullptr || *name == '\0') {
    result.nativeError = EINVAL;
    result.message = "no library name";
    return result;
  }
  TakeLoaderMessage();
  // Local binding keeps the module's symbols out of the global scope of the host process; the name
  // goes unchanged so the loader can reuse a library already loaded under it.
  void* library = posix::Dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    result.message = TakeLoaderMessage();
    if (result.message.empty()) result.message = "cannot load " + std::string(name);
    return result;
  }
  result.library.reset(new LibraryHandle{library});
  return result;
}

FindSymbolResult FindLibrarySymbol(LibraryHandle* library, const char* name) {
  FindSymbolResult result;
  if (library == nullptr || name == nullptr) {
    result.nativeError = EINVAL;
    result.message = library == nullptr ? "no library" : "no symbol name";
    return result;
  }
  TakeLoaderMessage();
  result.address = posix::Dlsym(library->library, name);
  // A symbol may legitimately resolve to null; only dlerror tells a missing one apart.
  if (result.address == nullptr) result.message = TakeLoaderMessage();
  return result;
}

}  // namespace platform
