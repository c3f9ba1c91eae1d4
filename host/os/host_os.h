// What camhost needs from the operating system beyond the standard library and the plug-in's OS
// layer (which places and flushes files, and marks run folders as in use): loading libraries,
// Ctrl+C and other stop signals, terminals and child programs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file_placement.h"
#include "platform/private_directory.h"
#include "platform/process_folder.h"

namespace host {

// Folder of the running camhost executable; the plug-in and modules are found relative to it.
std::string ExecutableDirectory();

// The user's folder for files a program can make again: XDG_CACHE_HOME, ~/.cache, and with
// neither set ".cache" in a folder of the user's alone, found as the camera lock's folder is; on
// Windows the local application data folder.
std::string UserCacheFolder();

// The user's folder for the settings programs keep: XDG_CONFIG_HOME, else ~/.config; on Windows
// the roaming application data folder. Empty when the user has none.
std::string UserConfigFolder();

// Makes the folder for the user alone when it is missing. True when it is, made or found, a real
// folder of this user's; a link only when ownLink allows one that the user made to a folder of
// the user's. Otherwise false, naming the path and who holds it.
bool MakeOwnFolder(const std::string& path, bool ownLink, std::string& error);

// The plug-in's file name on this system.
const char* PluginFileName();

class Library {
public:
  // Null on failure, with the loader's own explanation in error. A library kept loaded stays
  // mapped after its handle goes, for code that may still run (a module's own threads) or be
  // looked at (a leak checker reading the module's globals) until the process ends.
  static std::unique_ptr<Library> Open(const std::string& path, std::string& error,
                                       bool keepLoaded = false);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  void* Find(const char* symbol) const;
  // Whether a later load of that bare name, such as the plug-in's load of its camera module, gets
  // this library (matched by its SONAME on Linux, by its file name on Windows).
  bool AnswersToName(const std::string& name) const;

private:
  explicit Library(void* handle) : handle_(handle) {}
  void* handle_;
};

using platform::SaveOutcome;
using platform::SaveResult;

// A folder of this run's own inside an output folder, for its temporary files (the plug-in's
// downloads included, so that they can be hard-linked into place): a process folder of
// camhost's kind, whose mark the system lets go of when the process ends however it ends, so that
// a later run can tell the folder of a dead run, and remove it, from that of a live one.
class RunFolder {
public:
  // Null with error set when no folder can be made there.
  static std::unique_ptr<RunFolder> Create(const std::string& parent, std::string& error);
  ~RunFolder();  // removes the folder and everything left in it, then lets the mark go
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::string& path() const { return path_; }
  // A name in the folder nothing else in this process gets, ending in label.
  std::string NewPath(const std::string& label);

private:
  RunFolder(std::string path, platform::Directory parent, platform::ProcessFolder folder);
  std::string path_;
  platform::Directory parent_;  // held for folder_, which makes and removes itself in it
  platform::ProcessFolder folder_;
  std::atomic<unsigned> counter_{0};  // the contact sheets' writer thread takes names too
};

// camhost's run folders: ".camhost-" and digits, beside the user's pictures; whatever the folder
// passes on, as a drive without permissions gives no other.
inline constexpr platform::ProcessFolderKind kRunFolderKind{".camhost-", false};

// Held by one import into a folder at a time, so that two at once neither save a picture twice
// nor both count its move; the system lets it go when the process ends, however it ends.
class FolderLock {
public:
  // Null when another process holds it (busy set) or when this file system has no such locks.
  static std::unique_ptr<FolderLock> TryTake(const std::string& folder, bool& busy);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  struct Held;  // how this system holds it

private:
  explicit FolderLock(std::unique_ptr<Held> held);
  std::unique_ptr<Held> held_;
};

// Removes the run folders in parent that no live run holds (left by a run that was killed or
// crashed); the count removed.
size_t RemoveDeadRunFolders(const std::string& parent);

// Whether the plug-in takes the folder, made by this user for this user alone, for its downloads:
// not where the file system shows every folder open to all, as FAT, exFAT and NTFS drives do.
bool KeepsFolderPrivate(const std::string& folder);

// Staging, committing and flushing saved files, and writing one whole: the OS layer's own steps
// (platform/file_placement.h), which camhost's tests can fail call by call.
using platform::CommitFile;
using platform::FlushFiles;
using platform::FlushFolderEntries;
using platform::StageCopy;
using platform::StageFile;
using platform::WriteFileAtomically;

// Fails when no file can be created in the folder: checked by creating one, since permission bits
// say little (root ignores them, read-only mounts do not show in them).
bool CheckFolderWritable(const std::string& folder, std::string& error);

// What tells one file or folder from another, whatever name or second mount reaches it: its
// device and inode (on Windows, its volume and file index).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t file = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// Sets a file's modification time to any moment the file system can hold, before 1970 included
// (Windows' C runtime refuses those, its file times do not); false with the system's words in
// error.
bool SetModificationTime(const std::string& path, std::chrono::system_clock::time_point when,
                         std::string& error);

// The identity of what path names, following links; nothing when it cannot be looked at.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// Whether someone other than this user and the administrator could delete what is saved in the
// folder, with why in reason: another user owns it, or others may write in it and it is not sticky.
// A folder shared through its group is not counted: that sharing is chosen. Windows decides this by
// access lists, which a user's own folders keep closed to others: false there.
bool OthersCanEmptyFolder(const std::string& folder, std::string& reason);

// Why a file of that size cannot be written into the folder now, when it cannot: found by
// reserving one there and removing it again, since a full disk, a quota or a read-only mount show
// nowhere else. noSpace tells a full file system (or quota) from the other causes.
struct WriteProblem {
  bool noSpace = false;
  std::string cause;  // the system's words
};
std::optional<WriteProblem> CheckFolderTakes(const std::string& folder, uint64_t bytes);

// The first Ctrl+C (or SIGTERM, SIGHUP, SIGPIPE where there are signals) only raises a flag that
// the batch checks; a second one ends the process at once. Whatever it leaves is in its run
// folders, which the next run removes.
void InstallInterruptHandler();
bool InterruptRequested();

bool StandardErrorIsTerminal();

// Runs program with its arguments, its standard output discarded, and waits; its exit code, or
// -1 with error set.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               std::string& error);

// Sets a variable for this process and every library in it, whichever runtime reads it.
void SetEnvironment(const std::string& name, const std::string& value);

// Where the simulated camera keeps its session file, which all processes serving a card share,
// when that follows the temporary folder (on Windows); empty where it does not.
std::string SimulatedCameraSessionFile();

// A text unique to this process, for temporary names that other camhost runs never pick.
std::string ProcessTag();

}  // namespace host
