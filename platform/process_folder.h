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

// Which process folders: their names, the prefix and then only digits and dashes, so that a
// cleaner never takes a folder of another kind, and whether a new one must be a folder of this
// user's alone. The plug-in's are made in a private folder and are; a program's folders in a
// folder the user chose (an output folder on a drive without permissions, say) take what that
// folder passes on.
struct ProcessFolderKind {
  const char* prefix = kProcessFolderPrefix;
  bool mustBePrivate = true;
};

// Makes a fresh process folder in parent, owner access only, and takes its mark.
[[nodiscard]] Result<ProcessFolder> CreateProcessFolder(DirectoryHandle* parent,
                                                        const ProcessFolderKind& kind = {});

// The folder to create files in, and its name in the parent.
DirectoryHandle* ProcessFolderDirectory(ProcessFolderHandle* folder);
const std::string& ProcessFolderName(const ProcessFolderHandle* folder);

// Whether the folder is still where it was made (someone may have removed it since).
bool ProcessFolderStillThere(ProcessFolderHandle* folder);

// Removes every process folder of that kind in parent whose process has died, with everything in
// it; returns how many it removed.
int RemoveDeadProcessFolders(DirectoryHandle* parent, const ProcessFolderKind& kind = {});

// Whether a name in a parent is one of a process folder of that kind.
inline bool IsProcessFolderName(const std::string& name, const ProcessFolderKind& kind = {}) {
  const std::string prefix = kind.prefix;
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  return name.find_first_not_of("0123456789-", prefix.size()) == std::string::npos;
}

}  // namespace platform
