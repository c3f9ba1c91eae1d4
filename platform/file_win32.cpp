// The Windows part of files: one write, a close, a deletion, and whether a path exists.
#include "platform/file_win32.h"

#include <algorithm>

#include "platform/file_native.h"

namespace platform {

namespace file_native {

const int kNoFileError = ERROR_INVALID_HANDLE;
const int kNoDataError = ERROR_INVALID_PARAMETER;
const int kNoProgressError = ERROR_WRITE_FAULT;

Result<size_t> WriteOnce(FileHandle* file, const char* data, size_t bytes) {
  // WriteFile takes a DWORD count.
  const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes, MAXDWORD));
  DWORD wrote = 0;
  if (!win32::WriteFile(file->handle, data, chunk, &wrote, nullptr)) {
    return NativeError{static_cast<int>(::GetLastError())};
  }
  return static_cast<size_t>(wrote);
}

Result<> Close(FileHandle* file) noexcept {
  const bool closed = win32::CloseHandle(file->handle);
  const int error = static_cast<int>(::GetLastError());
  delete file;
  if (closed) return {};
  return NativeError{error};
}

Result<> Delete(const std::string& path) {
  if (win32::DeleteFileA(path.c_str())) return {};
  return NativeError{static_cast<int>(::GetLastError())};
}

}  // namespace file_native

bool PathExists(const std::string& path) {
  // Attributes of a link are its own: a dangling one still counts.
  return win32::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace platform
