// The part of private folders that each platform writes for itself (private_directory_posix.cpp,
// private_directory_win32.cpp), under the code that private_directory.cpp writes once for all.
#pragma once

#include <string>

#include "platform/private_directory.h"

namespace platform::directory_native {

// The path without trailing separators where the system would read them as asking to follow a
// final link (a drive root keeps its own).
std::string WithoutTrailingSeparators(const std::string& path);
// A name of an entry right in the folder: no separators.
bool IsPlainName(const std::string& name);

struct OpenFailure : DirectoryError {
  bool missing = false;  // nothing at the path
};
// Opens the folder itself, never following a link at the path; refused when something that is no
// folder, or a link, sits at the path.
[[nodiscard]] Result<Directory, OpenFailure> Open(const std::string& folder);
// Opens the folder at the path, following a link there.
[[nodiscard]] Result<Directory, OpenFailure> OpenFollowing(const std::string& folder);
// Creates the folder (owner access only where the system has modes); an existing one counts as
// made.
[[nodiscard]] Result<> MakeFolder(const std::string& folder);
// Whether the open folder is a real folder of this user's alone; refused when it is the folder
// that is refused rather than the question that failed.
[[nodiscard]] Result<void, DirectoryError> CheckPrivate(DirectoryHandle* directory);
// Creates a new folder in parent of this user's alone (owner access only where the system has
// modes), named prefix and characters that no name had before; its path.
[[nodiscard]] Result<std::string> MakeFreshFolder(const std::string& parent,
                                                  const std::string& prefix);
// Closes the folder and frees its handle.
void Close(DirectoryHandle* directory) noexcept;
// Whether anything, a link included, has that plain name in the folder.
bool Exists(DirectoryHandle* directory, const std::string& name);
// Creates a file never there before; directory and name are already checked.
[[nodiscard]] Result<File, CreateFileError> CreateNewFile(DirectoryHandle* directory,
                                                          const std::string& name);

// This system's codes for a call without a folder and a name that is no plain name.
extern const int kNoDirectoryError;
extern const int kNotPlainNameError;

}  // namespace platform::directory_native
