// Writing, closing, probing and deleting files through the system call table.
#include "platform/file_posix.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/system_calls_posix.h"

namespace platform {

void FileCloser::operator()(FileHandle* file) const noexcept {
  if (file == nullptr) return;
  posix::Close(file->fd);
  delete file;
}

FileWriteResult WriteFile(FileHandle* file, const void* data, size_t bytes) {
  FileWriteResult result;
  if (file == nullptr || (data == nullptr && bytes != 0)) {
    result.nativeError = file == nullptr ? EBADF : EFAULT;
    return result;
  }
  const char* next = static_cast<const char*>(data);
  // write may take only part of the data (a signal, a full pipe) and is then called again for the
  // rest.
  while (result.written < bytes) {
    ssize_t wrote = posix::Write(file->fd, next + result.written, bytes - result.written);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      result.nativeError = errno;
      return result;
    }
    if (wrote == 0) {
      // No progress and no error: stop rather than spin.
      result.nativeError = EIO;
      return result;
    }
    result.written += static_cast<size_t>(wrote);
  }
  result.ok = true;
  return result;
}

FileCloseResult CloseFile(File file) {
  FileCloseResult result;
  FileHandle* handle = file.release();
  if (handle == nullptr) {
    result.nativeError = EBADF;
    return result;
  }
  // The descriptor is gone whatever close says (EINTR included), so it is never retried.
  if (posix::Close(handle->fd) == 0) {
    result.ok = true;
  } else {
    result.nativeError = errno;
  }
  delete handle;
  return result;
}

bool PathExists(const std::string& path) {
  struct stat status;
  return posix::Lstat(path.c_str(), &status) == 0;
}

DeleteFileResult DeleteFile(const std::string& path) {
  DeleteFileResult result;
  if (posix::Unlink(path.c_str()) == 0) {
    result.ok = true;
  } else {
    result.nativeError = errno;
  }
  return result;
}

}  // namespace platform
