// A folder of this user's alone, held open so it cannot be swapped for another between a check and
// the files created in it.
#pragma once

#include <memory>
#include <string>

#include "platform/file.h"
#include "platform/result.h"

namespace platform {

struct DirectoryHandle;
struct DirectoryCloser {
  void operator()(DirectoryHandle* directory) const noexcept;
};
using Directory = std::unique_ptr<DirectoryHandle, DirectoryCloser>;

struct DirectoryError : NativeError {
  // Set when the folder exists but is refused: a link, not a directory, another user's, or open to
  // others.
  bool refused = false;
};

// Opens the folder at path, first creating it (one level, owner access only) when it is missing.
[[nodiscard]] Result<Directory, DirectoryError> OpenPrivateDirectory(const std::string& path);

// Opens a folder the user chose, such as an output folder, as it is: a link at the path is
// followed and nothing is asked of who owns it or who else may write in it, since a drive
// without permissions (FAT, exFAT, NTFS) shows every folder open to all.
[[nodiscard]] Result<Directory> OpenChosenDirectory(const std::string& path);

struct FreshDirectory {
  Directory directory;
  // The new folder's path, without a trailing separator.
  std::string path;
};

// Creates a new folder of this user's alone in parent, named prefix followed by characters chosen
// so that nothing had the name before, and opens it.
[[nodiscard]] Result<FreshDirectory> CreateFreshPrivateDirectory(const std::string& parent,
                                                                 const std::string& prefix);

// Whether anything (a link included) exists under that name in the folder.
bool ExistsInDirectory(DirectoryHandle* directory, const std::string& name);

struct CreateFileError : NativeError {
  // Something already has that name; nothing was opened or changed.
  bool nameTaken = false;
};

// Creates a new file for writing, owner access only; never opens or truncates what already exists,
// never follows a link.
[[nodiscard]] Result<File, CreateFileError> CreateNewFileInDirectory(DirectoryHandle* directory,
                                                                     const std::string& name);

}  // namespace platform
