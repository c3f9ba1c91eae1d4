// A folder of this process's own inside a private folder, marked alive by a lock that the system
// lets go of when the process ends, however it ends (a crash and kill -9 included). A folder whose
// mark nobody holds belonged to a process that has died: the next user of the private folder
// removes it with whatever it still holds, and never touches the folder of a live process.
#pragma once

#include <memory>
#include <string>

#include "platform/private_directory.h"
#include "platform/result.h"

namespace platform {

struct ProcessFolderHandle;
struct ProcessFolderCloser {
  // Removes the mark and, when nothing else is left in it, the folder.
  void operator()(ProcessFolderHandle* folder) const noexcept;
};
using ProcessFolder = std::unique_ptr<ProcessFolderHandle, ProcessFolderCloser>;

// Process folders are named with this prefix; nothing else in the private folder is touched.
inline constexpr char kProcessFolderPrefix[] = "run-";
// The mark's name inside a process folder.
inline constexpr char kProcessFolderMarkName[] = ".alive";

// Makes a fresh process folder in parent, owner access only, and takes its mark.
[[nodiscard]] Result<ProcessFolder> CreateProcessFolder(DirectoryHandle* parent);

// The folder to create files in, and its name in the parent.
DirectoryHandle* ProcessFolderDirectory(ProcessFolderHandle* folder);
const std::string& ProcessFolderName(const ProcessFolderHandle* folder);

// Whether the folder is still where it was made (someone may have removed it since).
bool ProcessFolderStillThere(ProcessFolderHandle* folder);

// Removes every process folder in parent whose process has died, with the files in it; returns
// how many it removed.
int RemoveDeadProcessFolders(DirectoryHandle* parent);

}  // namespace platform
