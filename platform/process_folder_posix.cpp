// Process folders on POSIX systems: the mark is a file flock'ed for the life of the process. The
// kernel drops a flock when the last descriptor of its open file goes, so a dead process's mark can
// be taken and a live one's cannot (another descriptor, even in this process, is refused).
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <vector>

#include "platform/private_directory_posix.h"
#include "platform/process_folder.h"
#include "platform/system_calls_posix.h"

namespace platform {

struct ProcessFolderHandle {
  int parentFd;  // borrowed from the private folder, which outlives it
  std::string name;
  Directory directory;
  int markFd = -1;
  ino_t inode = 0;
  dev_t device = 0;
};

namespace {

constexpr mode_t kOwnerOnlyDirectory = 0700;
constexpr mode_t kOwnerOnlyFile = 0600;
constexpr int kOpenDirectoryFlags = O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC;
constexpr int kNameAttempts = 16;
// A folder without a mark this young may be one whose creator is about to take its mark.
constexpr time_t kMarklessGraceSeconds = 60;

std::string FreshName(const char* prefix) {
  static std::atomic<unsigned> counter{0};
  static const unsigned long long seed = [] {
    std::random_device device;
    return (static_cast<unsigned long long>(device()) << 32) ^ device() ^
           static_cast<unsigned long long>(
               std::chrono::steady_clock::now().time_since_epoch().count());
  }();
  // The process ID keeps a forked child, which inherits the seed and the counter, apart.
  return std::string(prefix) + std::to_string(posix::Getpid()) + "-" +
         std::to_string(seed % 1000000007ULL) + "-" + std::to_string(counter.fetch_add(1));
}

void CloseDescriptor(int& fd) {
  if (fd >= 0) posix::Close(fd);
  fd = -1;
}

// Removes everything in the open folder, what is in its folders too (a program's folder may hold
// the plug-in's own process folder), never following a link.
void RemoveContents(int folderFd) {
  int listFd = posix::OpenAt(folderFd, ".", kOpenDirectoryFlags, 0);
  if (listFd < 0) return;
  DIR* list = posix::Fdopendir(listFd);
  if (list == nullptr) {
    posix::Close(listFd);
    return;
  }
  std::vector<std::string> names;
  while (const struct dirent* entry = posix::Readdir(list)) {
    const std::string entryName = entry->d_name;
    if (entryName != "." && entryName != "..") names.push_back(entryName);
  }
  posix::Closedir(list);
  for (const std::string& entryName : names) {
    if (posix::UnlinkAt(folderFd, entryName.c_str(), 0) == 0 || errno != EISDIR) continue;
    const int innerFd = posix::OpenAt(folderFd, entryName.c_str(), kOpenDirectoryFlags, 0);
    if (innerFd < 0) continue;
    RemoveContents(innerFd);
    posix::Close(innerFd);
    posix::UnlinkAt(folderFd, entryName.c_str(), AT_REMOVEDIR);
  }
}

// Removes everything in the folder and then the folder itself.
void RemoveFolder(int parentFd, const std::string& name, int folderFd) {
  RemoveContents(folderFd);
  posix::UnlinkAt(parentFd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

void ProcessFolderCloser::operator()(ProcessFolderHandle* folder) const noexcept {
  if (folder == nullptr) return;
  if (folder->directory) posix::UnlinkAt(folder->directory->fd, kProcessFolderMarkName, 0);
  CloseDescriptor(folder->markFd);
  // Fails while pictures still hold files there; the next user then finds no live mark.
  posix::UnlinkAt(folder->parentFd, folder->name.c_str(), AT_REMOVEDIR);
  delete folder;
}

Result<ProcessFolder> CreateProcessFolder(DirectoryHandle* parent, const ProcessFolderKind& kind) {
  if (parent == nullptr) return NativeError{EBADF};
  // Why the last attempt failed; a folder that vanished before it was marked counts as missing.
  int error = ENOENT;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    auto folder = std::make_unique<ProcessFolderHandle>();
    folder->parentFd = parent->fd;
    folder->name = FreshName(kind.prefix);
    if (posix::MkdirAt(parent->fd, folder->name.c_str(), kOwnerOnlyDirectory) != 0) {
      error = errno;
      if (error == EEXIST) continue;
      return NativeError{error};
    }
    int fd = posix::OpenAt(parent->fd, folder->name.c_str(), kOpenDirectoryFlags, 0);
    if (fd < 0) {
      error = errno;
      continue;
    }
    folder->directory.reset(new DirectoryHandle{fd});
    struct stat status;
    if (posix::Fstat(fd, &status) != 0) return NativeError{errno};
    folder->inode = status.st_ino;
    folder->device = status.st_dev;
    // Read-only: a mark open for writing would keep its drive from being remounted read-only.
    folder->markFd =
        posix::OpenAt(fd, kProcessFolderMarkName,
                      O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFile);
    // A cleaner that saw the folder before its mark existed may have removed it; start again.
    if (folder->markFd < 0) {
      error = errno;
      continue;
    }
    if (posix::Flock(folder->markFd, LOCK_EX | LOCK_NB) != 0) {
      error = errno;
      RemoveFolder(parent->fd, folder->name, fd);
      continue;
    }
    ProcessFolder made(folder.release());
    if (!ProcessFolderStillThere(made.get())) {
      error = ENOENT;
      continue;
    }
    return made;
  }
  return NativeError{error};
}

DirectoryHandle* ProcessFolderDirectory(ProcessFolderHandle* folder) {
  return folder != nullptr ? folder->directory.get() : nullptr;
}

const std::string& ProcessFolderName(const ProcessFolderHandle* folder) { return folder->name; }

bool ProcessFolderStillThere(ProcessFolderHandle* folder) {
  if (folder == nullptr || !folder->directory) return false;
  // Only a clear answer counts as gone: a failed query is no reason to leave a working folder.
  struct stat status;
  if (posix::FstatAt(folder->parentFd, folder->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno != ENOENT && errno != ENOTDIR;
  }
  if (status.st_ino != folder->inode || status.st_dev != folder->device) return false;
  // The mark must still be the one this process holds.
  struct stat mark;
  return posix::Fstat(folder->markFd, &mark) != 0 || mark.st_nlink > 0;
}

int RemoveDeadProcessFolders(DirectoryHandle* parent, const ProcessFolderKind& kind) {
  if (parent == nullptr) return 0;
  std::vector<std::string> candidates;
  int listFd = posix::OpenAt(parent->fd, ".", kOpenDirectoryFlags, 0);
  if (listFd < 0) return 0;
  DIR* list = posix::Fdopendir(listFd);
  if (list == nullptr) {
    posix::Close(listFd);
    return 0;
  }
  while (const struct dirent* entry = posix::Readdir(list)) {
    const std::string name = entry->d_name;
    if (IsProcessFolderName(name, kind)) candidates.push_back(name);
  }
  posix::Closedir(list);

  int removed = 0;
  for (const std::string& name : candidates) {
    int folderFd = posix::OpenAt(parent->fd, name.c_str(), kOpenDirectoryFlags, 0);
    if (folderFd < 0) continue;
    struct stat status;
    if (posix::Fstat(folderFd, &status) != 0 || status.st_uid != posix::Geteuid()) {
      posix::Close(folderFd);
      continue;
    }
    int markFd =
        posix::OpenAt(folderFd, kProcessFolderMarkName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    bool dead = false;
    if (markFd >= 0) {
      dead = posix::Flock(markFd, LOCK_EX | LOCK_NB) == 0;
    } else if (errno == ENOENT) {
      struct timespec now;
      dead = posix::ClockGettime(CLOCK_REALTIME, &now) == 0 &&
             now.tv_sec - status.st_mtime > kMarklessGraceSeconds;
      // An empty one may go at once: a creator about to mark it finds it gone and makes another.
      if (!dead && posix::UnlinkAt(parent->fd, name.c_str(), AT_REMOVEDIR) == 0) ++removed;
    }
    if (dead) {
      // Held while the folder goes, so no second cleaner takes it for a live one half removed.
      RemoveFolder(parent->fd, name, folderFd);
      ++removed;
    }
    if (markFd >= 0) posix::Close(markFd);
    posix::Close(folderFd);
  }
  return removed;
}

}  // namespace platform
