// The POSIX form of a folder held open, shared by the files that open and use one.
#pragma once

#include "platform/private_directory.h"

namespace platform {

struct DirectoryHandle {
  int fd;
};

}  // namespace platform
