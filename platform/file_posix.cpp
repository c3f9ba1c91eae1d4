// The POSIX part of files: one write, a close, a deletion, and whether a path exists.
#include "platform/file_posix.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/file_native.h"
#include "platform/system_calls_posix.h"

namespace platform {

namespace file_native {

const int kNoFileError = EBADF;
const int kNoDataError = EFAULT;
const int kNoProgressError = EIO;

Result<size_t> WriteOnce(FileHandle* file, const char* data, size_t bytes) {
  for (;;) {
    const ssize_t wrote = posix::Write(file->fd, data, bytes);
    if (wrote >= 0) return {static_cast<size_t>(wrote)};
    if (errno != EINTR) return NativeError{errno};
  }
}

Result<> Close(FileHandle* file) noexcept {
  // The descriptor is gone whatever close says (EINTR included).
  const int closed = posix::Close(file->fd);
  const int error = errno;
  delete file;
  if (closed == 0) return {};
  return NativeError{error};
}

Result<> Delete(const std::string& path) {
  if (posix::Unlink(path.c_str()) == 0) return {};
  return NativeError{errno};
}

}  // namespace file_native

bool PathExists(const std::string& path) {
  struct stat status;
  return posix::Lstat(path.c_str(), &status) == 0;
}

}  // namespace platform
