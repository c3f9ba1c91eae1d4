// A folder held open by descriptor, checked once, with files created relative to it.
#include "platform/private_directory_posix.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/file_posix.h"
#include "platform/private_directory_native.h"
#include "platform/system_calls_posix.h"

namespace platform {

namespace {

constexpr int kOpenDirectoryFlags = O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC;
constexpr mode_t kOwnerOnlyDirectory = 0700;
constexpr mode_t kOwnerOnlyFile = 0600;

}  // namespace

namespace directory_native {

const int kNoDirectoryError = EBADF;
const int kNotPlainNameError = EINVAL;

// A trailing slash would make the kernel resolve a final symbolic link despite O_NOFOLLOW.
std::string WithoutTrailingSeparators(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  return path.substr(0, end);
}

bool IsPlainName(const std::string& name) { return name.find('/') == std::string::npos; }

OpenAttempt Open(const std::string& folder) {
  OpenAttempt attempt;
  const int fd = posix::Open(folder.c_str(), kOpenDirectoryFlags, 0);
  if (fd >= 0) {
    attempt.directory.reset(new DirectoryHandle{fd});
    return attempt;
  }
  attempt.nativeError = errno;
  attempt.missing = attempt.nativeError == ENOENT;
  // A link (ELOOP) or something that is not a folder (ENOTDIR) sits at the path.
  attempt.refused = attempt.nativeError == ELOOP || attempt.nativeError == ENOTDIR;
  return attempt;
}

int MakeFolder(const std::string& folder) {
  if (posix::Mkdir(folder.c_str(), kOwnerOnlyDirectory) != 0 && errno != EEXIST) return errno;
  return 0;
}

int CheckPrivate(DirectoryHandle* directory, bool& refused) {
  struct stat status;
  if (posix::Fstat(directory->fd, &status) != 0) return errno;
  if (!S_ISDIR(status.st_mode)) {
    refused = true;
    return ENOTDIR;
  }
  if (status.st_uid != posix::Geteuid() || (status.st_mode & 077) != 0) {
    refused = true;
    return EACCES;
  }
  return 0;
}

int MakeFreshFolder(const std::string& parent, const std::string& prefix, std::string& path) {
  path = WithoutTrailingSeparators(parent) + "/" + prefix + "XXXXXX";
  // mkdtemp makes it with owner access only and never reuses a name.
  if (posix::Mkdtemp(path.data()) == nullptr) return errno;
  return 0;
}

CreateFileResult CreateNewFile(DirectoryHandle* directory, const std::string& name) {
  CreateFileResult result;
  // O_EXCL fails on any existing name, a dangling link included, so nothing is followed or
  // truncated.
  int fd = posix::OpenAt(directory->fd, name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFile);
  if (fd < 0) {
    result.nativeError = errno;
    result.nameTaken = result.nativeError == EEXIST;
    return result;
  }
  result.file = AdoptFileDescriptor(fd);
  return result;
}

void Close(DirectoryHandle* directory) noexcept {
  posix::Close(directory->fd);
  delete directory;
}

bool Exists(DirectoryHandle* directory, const std::string& name) {
  struct stat status;
  return posix::FstatAt(directory->fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace directory_native

}  // namespace platform
