// Names for the temporary image files: "~im<counter>.jpg" in a folder of this process's own inside
// "imgtmp-<user>" ("imgtmp" on Windows, whose temporary directory is the user's already) under the
// user's temporary directory. The per-process folder is marked alive for the life of the process,
// so what a crashed process left behind is removed by the next process that downloads there.
#pragma once

#include <cstdint>
#include <string>

#include "platform/private_directory.h"

namespace transfer {

inline constexpr const char kTempImageFolderName[] = "imgtmp";
inline constexpr const char kTempImagePrefix[] = "~im";
inline constexpr const char kTempImageSuffix[] = ".jpg";
// Stepping by 10 through 16-bit values reaches this many distinct names before it comes round.
inline constexpr int kTempImageNameTries = 32768;

struct TempImagePath {
  // The process's folder, which lives as long as the process; null when no folder could be had, and
  // nothing can be created then.
  platform::DirectoryHandle* folder = nullptr;
  std::string fileName;
  // The folder's path and the file name.
  std::string path;
};

// The user's folder under the temporary directory, separator included at the end.
std::string TempImageFolder();

// The folder this process's downloads go to under the temporary directory as it is set now,
// separator included at the end; empty when no folder can be had.
std::string ProcessTempImageFolder();

// The next name nothing exists under yet. The counter is shared by every thread of the process and
// advances by 1 per name handed out, and by 10 while it steps over names that are taken.
TempImagePath MakeTempImagePath();

}  // namespace transfer
