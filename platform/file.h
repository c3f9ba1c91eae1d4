// Files: an open file to write into, and status and deletion by path.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

struct FileHandle;
struct FileCloser {
  void operator()(FileHandle* file) const noexcept;
};
// Dropping it closes the file and ignores the result; CloseFile reports it.
using File = std::unique_ptr<FileHandle, FileCloser>;

struct FileWriteResult {
  // True when every byte was written.
  bool ok = false;
  size_t written = 0;
  int nativeError = 0;
};

FileWriteResult WriteFile(FileHandle* file, const void* data, size_t bytes);

struct FileCloseResult {
  bool ok = false;
  int nativeError = 0;
};

FileCloseResult CloseFile(File file);

// Whether anything exists at the path (a dangling link counts).
bool PathExists(const std::string& path);

struct DeleteFileResult {
  bool ok = false;
  int nativeError = 0;
};

DeleteFileResult DeleteFile(const std::string& path);

}  // namespace platform
