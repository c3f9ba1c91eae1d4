#include "platform/system_calls_win32.h"
#include "support/os_faults.h"

namespace testing_support {

namespace {

int writesUntilFailure = 0;
DWORD writeError = 0;

HMODULE WINAPI NoLibrary(LPCSTR) { return nullptr; }
BOOL WINAPI NoLoadedLibrary(DWORD, LPCSTR, HMODULE* module) {
  *module = nullptr;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return FALSE;
}
HMODULE WINAPI NoLibraryByPath(LPCWSTR, HANDLE, DWORD) {
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}
FARPROC WINAPI NoSymbol(HMODULE, LPCSTR) { return nullptr; }

DWORD WINAPI FailingAttributes(LPCSTR) {
  SetLastError(ERROR_IO_DEVICE);
  return INVALID_FILE_ATTRIBUTES;
}

DWORD WINAPI AlwaysThere(LPCSTR) { return FILE_ATTRIBUTE_NORMAL; }

BOOL WINAPI FailingWrite(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written,
                         LPOVERLAPPED overlapped) {
  if (--writesUntilFailure == 0) {
    SetLastError(writeError);
    return FALSE;
  }
  return platform::OriginalSystemCall<platform::win32::WriteFileFunction>("WriteFile")(
      file, data, bytes, written, overlapped);
}

HANDLE WINAPI TakingCreate(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                           DWORD disposition, DWORD flags, HANDLE templateFile) {
  auto create = platform::OriginalSystemCall<platform::win32::CreateFileAFunction>("CreateFileA");
  if (disposition == CREATE_NEW) {
    platform::SetSystemCall("CreateFileA", nullptr);
    HANDLE other =
        create(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  }
  return create(path, access, share, security, disposition, flags, templateFile);
}

}  // namespace

void FailLibraryLoads() {
  platform::ReplaceSystemCall("LoadLibraryA", &NoLibrary);
  platform::ReplaceSystemCall("GetModuleHandleExA", &NoLoadedLibrary);
  platform::ReplaceSystemCall("LoadLibraryExW", &NoLibraryByPath);
}
void FailSymbolLookups() { platform::ReplaceSystemCall("GetProcAddress", &NoSymbol); }
void FailStatusQueries() { platform::ReplaceSystemCall("GetFileAttributesA", &FailingAttributes); }
void MakeEveryNameTaken() { platform::ReplaceSystemCall("GetFileAttributesA", &AlwaysThere); }

void FailNthWrite(int n, bool diskFull) {
  writesUntilFailure = n;
  writeError = diskFull ? ERROR_DISK_FULL : ERROR_IO_DEVICE;
  platform::ReplaceSystemCall("WriteFile", &FailingWrite);
}

void TakeNameBeforeNextCreate() { platform::ReplaceSystemCall("CreateFileA", &TakingCreate); }

bool HasPosixModes() { return false; }

}  // namespace testing_support
