// The Windows form of a folder held open, shared by the files that open and use one.
#pragma once

#include <windows.h>

#include <string>

#include "platform/private_directory.h"

namespace platform {

struct DirectoryHandle {
  HANDLE handle;
  // Without a trailing separator; files are created as path + "\" + name.
  std::string path;
};

// The path of a name in the folder.
std::string PathIn(const DirectoryHandle* directory, const std::string& name);

}  // namespace platform
