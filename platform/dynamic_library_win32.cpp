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

LibraryError Failure(int error) { return LibraryError{{error}, {}}; }

LibraryError LastError() { return Failure(static_cast<int>(::GetLastError())); }

}  // namespace

const int kMissingArgumentError = ERROR_INVALID_PARAMETER;

Result<LibraryHandle*, LibraryError> Open(const char* name) {
  // The name goes unchanged: the loader then reuses a library already loaded under it, and
  // otherwise searches in the program's order.
  HMODULE module = win32::LoadLibraryA(name);
  if (module == nullptr) return LastError();
  return new LibraryHandle{module};
}

Result<LibraryHandle*, LibraryError> OpenLoaded(const char* name) {
  HMODULE module = nullptr;
  // Matches a loaded module by its file name, wherever it was loaded from, and counts a reference
  // that Close gives back.
  if (!win32::GetModuleHandleExA(0, name, &module)) return LastError();
  return new LibraryHandle{module};
}

Result<LibraryHandle*, LibraryError> OpenBesideThisBinary(const char* name) {
  HMODULE self = nullptr;
  if (!win32::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&OpenBesideThisBinary), &self)) {
    return LastError();
  }
  // Wide all the way: the folder may have a name that the ANSI code page cannot spell.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        win32::GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return LastError();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    // Cut short: the longest path Windows has is 32,767 characters.
    if (path.size() > kLongestPath) return Failure(ERROR_FILENAME_EXCED_RANGE);
    path.resize(path.size() * 2);
  }
  const size_t folderEnd = path.find_last_of(L"\\/");
  if (folderEnd == std::wstring::npos) return Failure(ERROR_BAD_PATHNAME);
  path.resize(folderEnd + 1);
  for (const char* letter = name; *letter != '\0'; ++letter) {
    if (static_cast<unsigned char>(*letter) >= 0x80) return Failure(ERROR_INVALID_NAME);
    path.push_back(static_cast<wchar_t>(*letter));
  }
  // Its own dependencies are then looked for beside it too, not in the host's folder first.
  HMODULE module = win32::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return LastError();
  return new LibraryHandle{module};
}

Result<void*, LibraryError> Find(LibraryHandle* library, const char* name) {
  FARPROC address = win32::GetProcAddress(library->module, name);
  if (address == nullptr) return LastError();
  return reinterpret_cast<void*>(address);
}

void Close(LibraryHandle* library) noexcept {
  win32::FreeLibrary(library->module);
  delete library;
}

}  // namespace library_native
}  // namespace platform
