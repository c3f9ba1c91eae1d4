// Writing, closing, probing and deleting files through the system call table.
#include "platform/file_win32.h"

#include <algorithm>

namespace platform {

void FileCloser::operator()(FileHandle* file) const noexcept {
  if (file == nullptr) return;
  win32::CloseHandle(file->handle);
  delete file;
}

FileWriteResult WriteFile(FileHandle* file, const void* data, size_t bytes) {
  FileWriteResult result;
  if (file == nullptr || (data == nullptr && bytes != 0)) {
    result.nativeError = file == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER;
    return result;
  }
  const char* next = static_cast<const char*>(data);
  // WriteFile takes a DWORD count and may write less than asked; the rest goes in further calls.
  while (result.written < bytes) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes - result.written, MAXDWORD));
    DWORD wrote = 0;
    if (!win32::WriteFile(file->handle, next + result.written, chunk, &wrote, nullptr)) {
      result.nativeError = static_cast<int>(::GetLastError());
      return result;
    }
    if (wrote == 0) {
      // No progress and no error: stop rather than spin.
      result.nativeError = ERROR_WRITE_FAULT;
      return result;
    }
    result.written += wrote;
  }
  result.ok = true;
  return result;
}

FileCloseResult CloseFile(File file) {
  FileCloseResult result;
  FileHandle* handle = file.release();
  if (handle == nullptr) {
    result.nativeError = ERROR_INVALID_HANDLE;
    return result;
  }
  if (win32::CloseHandle(handle->handle)) {
    result.ok = true;
  } else {
    result.nativeError = static_cast<int>(::GetLastError());
  }
  delete handle;
  return result;
}

bool PathExists(const std::string& path) {
  // Attributes of a link are its own: a dangling one still counts.
  return win32::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

DeleteFileResult DeleteFile(const std::string& path) {
  DeleteFileResult result;
  if (win32::DeleteFileA(path.c_str())) {
    result.ok = true;
  } else {
    result.nativeError = static_cast<int>(::GetLastError());
  }
  return result;
}

}  // namespace platform
