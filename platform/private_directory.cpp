// Opening a private folder and creating files in it, the same on every platform;
// private_directory_native.h is the part each platform writes for itself.
#include "platform/private_directory.h"

#include "platform/private_directory_native.h"

namespace platform {

void DirectoryCloser::operator()(DirectoryHandle* directory) const noexcept {
  if (directory != nullptr) directory_native::Close(directory);
}

Result<Directory, DirectoryError> OpenPrivateDirectory(const std::string& path) {
  const std::string folder = directory_native::WithoutTrailingSeparators(path);
  Result<Directory, directory_native::OpenFailure> opened = directory_native::Open(folder);
  if (!opened.ok() && opened.error().missing) {
    // Another program may create it between the two calls; theirs is then checked like any other.
    if (const Result<> made = directory_native::MakeFolder(folder); !made.ok()) {
      return DirectoryError{made.error(), false};
    }
    opened = directory_native::Open(folder);
  }
  if (!opened.ok()) return static_cast<const DirectoryError&>(opened.error());
  if (Result<void, DirectoryError> checked = directory_native::CheckPrivate(opened->get());
      !checked.ok()) {
    return checked.error();
  }
  return std::move(opened).value();
}

Result<Directory> OpenChosenDirectory(const std::string& path) {
  Result<Directory, directory_native::OpenFailure> opened = directory_native::OpenFollowing(path);
  if (!opened.ok()) return NativeError{opened.error()};
  return std::move(opened).value();
}

Result<FreshDirectory> CreateFreshPrivateDirectory(const std::string& parent,
                                                   const std::string& prefix) {
  Result<std::string> path = directory_native::MakeFreshFolder(parent, prefix);
  if (!path.ok()) return path.error();
  Result<Directory, DirectoryError> opened = OpenPrivateDirectory(*path);
  // Whether it was refused or not, the caller only learns that no fresh folder could be had.
  if (!opened.ok()) return NativeError{opened.error()};
  return FreshDirectory{std::move(opened).value(), std::move(path).value()};
}

bool ExistsInDirectory(DirectoryHandle* directory, const std::string& name) {
  return directory != nullptr && directory_native::IsPlainName(name) &&
         directory_native::Exists(directory, name);
}

Result<File, CreateFileError> CreateNewFileInDirectory(DirectoryHandle* directory,
                                                       const std::string& name) {
  if (directory == nullptr) return CreateFileError{{directory_native::kNoDirectoryError}, false};
  if (!directory_native::IsPlainName(name)) {
    return CreateFileError{{directory_native::kNotPlainNameError}, false};
  }
  return directory_native::CreateNewFile(directory, name);
}

}  // namespace platform
