// The POSIX form of an open file, shared by the files that create and use one.
#pragma once

#include "platform/file.h"

namespace platform {

struct FileHandle {
  int fd;
};

// Takes over an open descriptor.
inline File AdoptFileDescriptor(int fd) { return File(new FileHandle{fd}); }

}  // namespace platform
