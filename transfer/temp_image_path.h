// Names for the temporary image files: "~im<counter>.jpg" in the folder "imgtmp" under the user's
// temporary directory, a folder of this user's alone.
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
  // Null when the folder could not be created or was refused; nothing can be created then.
  platform::Directory folder;
  std::string fileName;
  // The folder's path and the file name.
  std::string path;
};

// The folder path, separator included at the end.
std::string TempImageFolder();

// The next name nothing exists under yet. The counter is shared by every thread of the process and
// advances by 1 per name handed out, and by 10 while it steps over names that are taken.
TempImagePath MakeTempImagePath();

// For tests: where the next search starts.
void SetTempImageCounter(int16_t value);
int16_t TempImageCounter();

}  // namespace transfer
