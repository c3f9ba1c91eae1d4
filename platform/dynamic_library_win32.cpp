// Dynamic-link libraries through LoadLibraryA and GetProcAddress.
#include <string>

#include "platform/dynamic_library.h"
#include "platform/native_error.h"
#include "platform/system_calls_win32.h"

namespace platform {

struct LibraryHandle {
  HMODULE module;
};

void LibraryFreer::operator()(LibraryHandle* library) const noexcept {
  if (library == nullptr) return;
  win32::FreeLibrary(library->module);
  delete library;
}

LoadLibraryResult LoadDynamicLibrary(const char* name) {
  LoadLibraryResult result;
  if (name == nullptr || *name == '\0') {
    result.nativeError = ERROR_INVALID_PARAMETER;
    result.message = "no library name";
    return result;
  }
  // The name goes unchanged: the loader then reuses a library already loaded under it, and
  // otherwise searches in the program's order.
  HMODULE module = win32::LoadLibraryA(name);
  if (module == nullptr) {
    result.nativeError = static_cast<int>(::GetLastError());
    result.message =
        "cannot load " + std::string(name) + ": " + NativeErrorMessage(result.nativeError);
    return result;
  }
  result.library.reset(new LibraryHandle{module});
  return result;
}

FindSymbolResult FindLibrarySymbol(LibraryHandle* library, const char* name) {
  FindSymbolResult result;
  if (library == nullptr || name == nullptr) {
    result.nativeError = ERROR_INVALID_PARAMETER;
    result.message = library == nullptr ? "no library" : "no symbol name";
    return result;
  }
  FARPROC address = win32::GetProcAddress(library->module, name);
  if (address == nullptr) {
    result.nativeError = static_cast<int>(::GetLastError());
    result.message =
        "no export " + std::string(name) + ": " + NativeErrorMessage(result.nativeError);
    return result;
  }
  result.address = reinterpret_cast<void*>(address);
  return result;
}

}  // namespace platform
