// Writing, closing and deleting files, the same on every platform; file_native.h is the part each
// platform writes for itself.
#include "platform/file.h"

#include "platform/file_native.h"

namespace platform {

void FileCloser::operator()(FileHandle* file) const noexcept {
  if (file != nullptr) file_native::Close(file);
}

Result<size_t> WriteFile(FileHandle* file, const void* data, size_t bytes) {
  Result<size_t> result;
  if (file == nullptr || (data == nullptr && bytes != 0)) {
    result.nativeError = file == nullptr ? file_native::kNoFileError : file_native::kNoDataError;
    return result;
  }
  const char* next = static_cast<const char*>(data);
  // A write may take only part of the data (a signal, a full pipe, a count the system cannot
  // take at once); the rest goes in further calls.
  while (result.value < bytes) {
    const Result<size_t> wrote =
        file_native::WriteOnce(file, next + result.value, bytes - result.value);
    if (!wrote.ok()) {
      result.nativeError = wrote.nativeError;
      return result;
    }
    if (wrote.value == 0) {
      // No progress and no error: stop rather than spin.
      result.nativeError = file_native::kNoProgressError;
      return result;
    }
    result.value += wrote.value;
  }
  return result;
}

Result<> CloseFile(File file) {
  FileHandle* handle = file.release();
  if (handle == nullptr) return {file_native::kNoFileError};
  // The handle is gone whatever the close says, so it is never retried.
  return file_native::Close(handle);
}

Result<> DeleteFile(const std::string& path) { return file_native::Delete(path); }

}  // namespace platform
