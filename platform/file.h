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

// Writes every byte, in as many calls as the system needs. The value is how many were written,
// also when a later call failed.
Result<size_t> WriteFile(FileHandle* file, const void* data, size_t bytes);

Result<> CloseFile(File file);

// Whether anything exists at the path (a dangling link counts).
bool PathExists(const std::string& path);

Result<> DeleteFile(const std::string& path);

}  // namespace platform
