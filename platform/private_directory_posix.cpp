// A folder held open by descriptor, checked once, with files created relative to it.
#include "platform/private_directory_posix.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/file_posix.h"
#include "platform/system_calls_posix.h"

namespace platform {

namespace {

constexpr int kOpenDirectoryFlags = O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC;
constexpr mode_t kOwnerOnlyDirectory = 0700;
constexpr mode_t kOwnerOnlyFile = 0600;

// A trailing slash would make the kernel resolve a final symbolic link despite O_NOFOLLOW.
std::string WithoutTrailingSlashes(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  return path.substr(0, end);
}

bool IsPlainName(const std::string& name) { return name.find('/') == std::string::npos; }

}  // namespace

void DirectoryCloser::operator()(DirectoryHandle* directory) const noexcept {
  if (directory == nullptr) return;
  posix::Close(directory->fd);
  delete directory;
}

OpenDirectoryResult OpenPrivateDirectory(const std::string& path) {
  OpenDirectoryResult result;
  const std::string folder = WithoutTrailingSlashes(path);
  int fd = posix::Open(folder.c_str(), kOpenDirectoryFlags, 0);
  if (fd < 0 && errno == ENOENT) {
    // Another program may create it between the two calls; theirs is then checked like any other.
    if (posix::Mkdir(folder.c_str(), kOwnerOnlyDirectory) != 0 && errno != EEXIST) {
      result.nativeError = errno;
      return result;
    }
    fd = posix::Open(folder.c_str(), kOpenDirectoryFlags, 0);
  }
  if (fd < 0) {
    result.nativeError = errno;
    // A link (ELOOP) or something that is not a folder (ENOTDIR) sits at the path.
    result.refused = result.nativeError == ELOOP || result.nativeError == ENOTDIR;
    return result;
  }
  Directory directory(new DirectoryHandle{fd});
  struct stat status;
  if (posix::Fstat(fd, &status) != 0) {
    result.nativeError = errno;
    return result;
  }
  if (!S_ISDIR(status.st_mode)) {
    result.nativeError = ENOTDIR;
    result.refused = true;
    return result;
  }
  if (status.st_uid != posix::Geteuid() || (status.st_mode & 077) != 0) {
    result.nativeError = EACCES;
    result.refused = true;
    return result;
  }
  result.directory = std::move(directory);
  return result;
}

FreshDirectoryResult CreateFreshPrivateDirectory(const std::string& parent,
                                                 const std::string& prefix) {
  FreshDirectoryResult result;
  std::string pattern = WithoutTrailingSlashes(parent) + "/" + prefix + "XXXXXX";
  // mkdtemp makes it with owner access only and never reuses a name.
  if (posix::Mkdtemp(pattern.data()) == nullptr) {
    result.nativeError = errno;
    return result;
  }
  OpenDirectoryResult opened = OpenPrivateDirectory(pattern);
  result.nativeError = opened.nativeError;
  if (opened.directory) {
    result.directory = std::move(opened.directory);
    result.path = std::move(pattern);
  }
  return result;
}

bool ExistsInDirectory(DirectoryHandle* directory, const std::string& name) {
  if (directory == nullptr || !IsPlainName(name)) return false;
  struct stat status;
  return posix::FstatAt(directory->fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

CreateFileResult CreateNewFileInDirectory(DirectoryHandle* directory, const std::string& name) {
  CreateFileResult result;
  if (directory == nullptr) {
    result.nativeError = EBADF;
    return result;
  }
  if (!IsPlainName(name)) {
    result.nativeError = EINVAL;
    return result;
  }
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

}  // namespace platform
