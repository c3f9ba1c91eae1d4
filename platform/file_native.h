// The part of files that each platform writes for itself (file_posix.cpp, file_win32.cpp), under
// the code that file.cpp writes once for all.
#pragma once

#include <cstddef>
#include <string>

#include "platform/file.h"
#include "platform/result.h"

namespace platform::file_native {

// One write of at most `bytes`, again after an interruption: how many went.
[[nodiscard]] Result<size_t> WriteOnce(FileHandle* file, const char* data, size_t bytes);
// Closes the file and frees its handle, which is gone whatever the result.
[[nodiscard]] Result<> Close(FileHandle* file) noexcept;
[[nodiscard]] Result<> Delete(const std::string& path);

// This system's codes for a call without a file, a write without data, and a write that made no
// progress and reported no error.
extern const int kNoFileError;
extern const int kNoDataError;
extern const int kNoProgressError;

}  // namespace platform::file_native
