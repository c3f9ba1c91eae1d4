/*
 * Puts failing functions into the platform layer's table of Windows calls, each setting the
 * result, and where needed the last error, that its caller would see from a real fault. The public
 * functions only install them. Writes count down in the variables below, and the create fault
 * removes itself once used.
 */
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

// The last error is what tells an I/O error from a file that is not there.
DWORD WINAPI FailingAttributes(LPCSTR) {
  SetLastError(ERROR_IO_DEVICE);
  return INVALID_FILE_ATTRIBUTES;
}

// Anything but INVALID_FILE_ATTRIBUTES means that the path exists.
DWORD WINAPI AlwaysThere(LPCSTR) { return FILE_ATTRIBUTE_NORMAL; }

BOOL WINAPI FailingWrite(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written,
                         LPOVERLAPPED overlapped) {
  // n = 1 fails the very next write. The counter then goes below zero, so later writes pass.
  if (--writesUntilFailure == 0) {
    SetLastError(writeError);
    return FALSE;
  }
  return platform::OriginalSystemCall<platform::SystemCall::kWriteFile>()(file, data, bytes,
                                                                          written, overlapped);
}

HANDLE WINAPI TakingCreate(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                           DWORD disposition, DWORD flags, HANDLE templateFile) {
  auto create = platform::OriginalSystemCall<platform::SystemCall::kCreateFileA>();
  // Other opens pass through and leave the fault waiting for the first CREATE_NEW.
  if (disposition == CREATE_NEW) {
    platform::RestoreSystemCall<platform::SystemCall::kCreateFileA>();
    HANDLE other =
        create(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Closed at once, since it was opened with no sharing. The file stays, so the caller's own
    // CREATE_NEW below fails because the name exists.
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  }
  return create(path, access, share, security, disposition, flags, templateFile);
}

}  // namespace

// Covers loading by name, loading by wide path and finding a module already loaded; one left out
// could still succeed.
void FailLibraryLoads() {
  platform::ReplaceSystemCall<platform::SystemCall::kLoadLibraryA>(&NoLibrary);
  platform::ReplaceSystemCall<platform::SystemCall::kGetModuleHandleExA>(&NoLoadedLibrary);
  platform::ReplaceSystemCall<platform::SystemCall::kLoadLibraryExW>(&NoLibraryByPath);
}
void FailSymbolLookups() {
  platform::ReplaceSystemCall<platform::SystemCall::kGetProcAddress>(&NoSymbol);
}
void FailStatusQueries() {
  platform::ReplaceSystemCall<platform::SystemCall::kGetFileAttributesA>(&FailingAttributes);
}
// Uses the same table entry as FailStatusQueries, so the later of the two calls wins.
void MakeEveryNameTaken() {
  platform::ReplaceSystemCall<platform::SystemCall::kGetFileAttributesA>(&AlwaysThere);
}

void FailNthWrite(int n, bool diskFull) {
  writesUntilFailure = n;
  writeError = diskFull ? ERROR_DISK_FULL : ERROR_IO_DEVICE;
  platform::ReplaceSystemCall<platform::SystemCall::kWriteFile>(&FailingWrite);
}

void TakeNameBeforeNextCreate() {
  platform::ReplaceSystemCall<platform::SystemCall::kCreateFileA>(&TakingCreate);
}

bool HasPosixModes() { return false; }

}  // namespace testing_support
