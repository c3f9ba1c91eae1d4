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

Result<Directory, OpenFailure> Open(const std::string& folder) {
  const int fd = posix::Open(folder.c_str(), kOpenDirectoryFlags, 0);
  if (fd >= 0) return Directory(new DirectoryHandle{fd});
  const int error = errno;
  // A link (ELOOP) or something that is not a folder (ENOTDIR) sits at the path.
  return OpenFailure{{{error}, error == ELOOP || error == ENOTDIR}, error == ENOENT};
}

Result<Directory, OpenFailure> OpenFollowing(const std::string& folder) {
  const int fd = posix::Open(folder.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC, 0);
  if (fd >= 0) return Directory(new DirectoryHandle{fd});
  const int error = errno;
  return OpenFailure{{{error}, false}, error == ENOENT};
}

Result<> MakeFolder(const std::string& folder) {
  if (posix::Mkdir(folder.c_str(), kOwnerOnlyDirectory) != 0 && errno != EEXIST) {
    return NativeError{errno};
  }
  return {};
}

Result<void, DirectoryError> CheckPrivate(DirectoryHandle* directory) {
  struct stat status;
  if (posix::Fstat(directory->fd, &status) != 0) return DirectoryError{{errno}, false};
  if (!S_ISDIR(status.st_mode)) return DirectoryError{{ENOTDIR}, true};
  if (status.st_uid != posix::Geteuid() || (status.st_mode & 077) != 0) {
    return DirectoryError{{EACCES}, true};
  }
  return {};
}

Result<std::string> MakeFreshFolder(const std::string& parent, const std::string& prefix) {
  std::string path = WithoutTrailingSeparators(parent) + "/" + prefix + "XXXXXX";
  // mkdtemp makes it with owner access only and never reuses a name.
  if (posix::Mkdtemp(path.data()) == nullptr) return NativeError{errno};
  return path;
}

Result<File, CreateFileError> CreateNewFile(DirectoryHandle* directory, const std::string& name) {
  // O_EXCL fails on any existing name, a dangling link included, so nothing is followed or
  // truncated.
  int fd = posix::OpenAt(directory->fd, name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFile);
  if (fd < 0) {
    const int error = errno;
    return CreateFileError{{error}, error == EEXIST};
  }
  return AdoptFileDescriptor(fd);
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
