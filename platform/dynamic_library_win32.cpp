// The Windows part of dynamic-link libraries: LoadLibraryA, GetProcAddress and FreeLibrary.
#include <string>

#include "platform/dynamic_library_native.h"
#include "platform/system_calls_win32.h"

namespace platform {

struct LibraryHandle {
  HMODULE module;
};

namespace library_native {

const int kMissingArgumentError = ERROR_INVALID_PARAMETER;

Result<LibraryHandle*> Open(const char* name, std::string&) {
  // The name goes unchanged: the loader then reuses a library already loaded under it, and
  // otherwise searches in the program's order.
  HMODULE module = win32::LoadLibraryA(name);
  if (module == nullptr) return {nullptr, static_cast<int>(::GetLastError())};
  return {new LibraryHandle{module}};
}

Result<void*> Find(LibraryHandle* library, const char* name, std::string&) {
  FARPROC address = win32::GetProcAddress(library->module, name);
  if (address == nullptr) return {nullptr, static_cast<int>(::GetLastError())};
  return {reinterpret_cast<void*>(address)};
}

void Close(LibraryHandle* library) noexcept {
  win32::FreeLibrary(library->module);
  delete library;
}

}  // namespace library_native
}  // namespace platform
