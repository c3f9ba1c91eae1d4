// The Windows part of dynamic-link libraries: LoadLibraryA, the module handles and file names,
// GetProcAddress and FreeLibrary.
#include <string>

#include "platform/dynamic_library_native.h"
#include "platform/system_calls_win32.h"

namespace platform {

struct LibraryHandle {
  HMODULE module;
};

namespace library_native {

namespace {

constexpr size_t kLongestPath = 32767;

int LastError() { return static_cast<int>(::GetLastError()); }

}  // namespace

const int kMissingArgumentError = ERROR_INVALID_PARAMETER;

Result<LibraryHandle*> Open(const char* name, std::string&) {
  // The name goes unchanged: the loader then reuses a library already loaded under it, and
  // otherwise searches in the program's order.
  HMODULE module = win32::LoadLibraryA(name);
  if (module == nullptr) return {nullptr, static_cast<int>(::GetLastError())};
  return {new LibraryHandle{module}};
}

Result<LibraryHandle*> OpenLoaded(const char* name, std::string&) {
  HMODULE module = nullptr;
  // Matches a loaded module by its file name, wherever it was loaded from, and counts a reference
  // that Close gives back.
  if (!win32::GetModuleHandleExA(0, name, &module)) return {nullptr, LastError()};
  return {new LibraryHandle{module}};
}

Result<LibraryHandle*> OpenBesideThisBinary(const char* name, std::string&) {
  HMODULE self = nullptr;
  if (!win32::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&OpenBesideThisBinary), &self)) {
    return {nullptr, LastError()};
  }
  // Wide all the way: the folder may have a name that the ANSI code page cannot spell.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        win32::GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {nullptr, LastError()};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    // Cut short: the longest path Windows has is 32,767 characters.
    if (path.size() > kLongestPath) return {nullptr, ERROR_FILENAME_EXCED_RANGE};
    path.resize(path.size() * 2);
  }
  const size_t folderEnd = path.find_last_of(L"\\/");
  if (folderEnd == std::wstring::npos) return {nullptr, ERROR_BAD_PATHNAME};
  path.resize(folderEnd + 1);
  for (const char* letter = name; *letter != '\0'; ++letter) {
    if (static_cast<unsigned char>(*letter) >= 0x80) return {nullptr, ERROR_INVALID_NAME};
    path.push_back(static_cast<wchar_t>(*letter));
  }
  // Its own dependencies are then looked for beside it too, not in the host's folder first.
  HMODULE module = win32::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return {nullptr, LastError()};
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
