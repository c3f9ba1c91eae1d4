// Writing, closing and deleting files, the same on every platform; file_native.h is the part each
// platform writes for itself.
#include "platform/file.h"

#include "platform/file_native.h"

namespace platform {

void FileCloser::operator()(FileHandle* file) const noexcept {
  // Whoever wants to know how the close went calls CloseFile.
  if (file != nullptr) static_cast<void>(file_native::Close(file));
}

Result<size_t, WriteError> WriteFile(FileHandle* file, const void* data, size_t bytes) {
  if (file == nullptr || (data == nullptr && bytes != 0)) {
    return WriteError{{file == nullptr ? file_native::kNoFileError : file_native::kNoDataError}, 0};
  }
  const char* next = static_cast<const char*>(data);
  size_t written = 0;
  // A write may take only part of the data (a signal, a full pipe, a count the system cannot
  // take at once); the rest goes in further calls.
  while (written < bytes) {
    const Result<size_t> wrote = file_native::WriteOnce(file, next + written, bytes - written);
    if (!wrote.ok()) return WriteError{wrote.error(), written};
    // No progress and no error: stop rather than spin.
    if (*wrote == 0) return WriteError{{file_native::kNoProgressError}, written};
    written += *wrote;
  }
  return written;
}

Result<> CloseFile(File file) {
  FileHandle* handle = file.release();
  if (handle == nullptr) return NativeError{file_native::kNoFileError};
  // The handle is gone whatever the close says, so it is never retried.
  return file_native::Close(handle);
}

Result<> DeleteFile(const std::string& path) { return file_native::Delete(path); }

}  // namespace platform
