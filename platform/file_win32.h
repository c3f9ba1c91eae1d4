// The Windows form of an open file, shared by the files that create and use one.
#pragma once

#include "platform/file.h"
#include "platform/system_calls_win32.h"

namespace platform {

struct FileHandle {
  HANDLE handle;
};

// Takes over an open file handle.
inline File AdoptFileHandle(HANDLE handle) { return File(new FileHandle{handle}); }

}  // namespace platform
