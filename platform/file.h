// Files: an open file to write into, and status and deletion by path.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/result.h"

namespace platform {

struct FileHandle;
struct FileCloser {
  void operator()(FileHandle* file) const noexcept;
};
// Dropping it closes the file and ignores the result; CloseFile reports it.
using File = std::unique_ptr<FileHandle, FileCloser>;

// A write that failed: the native error, and how many bytes had gone before it (what the file
// now holds of the data).
struct WriteError : NativeError {
  size_t written = 0;
};

// Writes every byte, in as many calls as the system needs. The value is how many were written.
[[nodiscard]] Result<size_t, WriteError> WriteFile(FileHandle* file, const void* data,
                                                   size_t bytes);

[[nodiscard]] Result<> CloseFile(File file);

// Whether anything exists at the path (a dangling link counts).
bool PathExists(const std::string& path);

[[nodiscard]] Result<> DeleteFile(const std::string& path);

}  // namespace platform
