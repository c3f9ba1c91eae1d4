// Opening a private folder and creating files in it, the same on every platform;
// private_directory_native.h is the part each platform writes for itself.
#include "platform/private_directory.h"

#include "platform/private_directory_native.h"

namespace platform {

void DirectoryCloser::operator()(DirectoryHandle* directory) const noexcept {
  if (directory != nullptr) directory_native::Close(directory);
}

OpenDirectoryResult OpenPrivateDirectory(const std::string& path) {
  OpenDirectoryResult result;
  const std::string folder = directory_native::WithoutTrailingSeparators(path);
  directory_native::OpenAttempt opened = directory_native::Open(folder);
  if (opened.missing) {
    // Another program may create it between the two calls; theirs is then checked like any other.
    result.nativeError = directory_native::MakeFolder(folder);
    if (result.nativeError != 0) return result;
    opened = directory_native::Open(folder);
  }
  if (!opened.directory) {
    result.nativeError = opened.nativeError;
    result.refused = opened.refused;
    return result;
  }
  result.nativeError = directory_native::CheckPrivate(opened.directory.get(), result.refused);
  if (result.nativeError == 0) result.directory = std::move(opened.directory);
  return result;
}

FreshDirectoryResult CreateFreshPrivateDirectory(const std::string& parent,
                                                 const std::string& prefix) {
  FreshDirectoryResult result;
  std::string path;
  result.nativeError = directory_native::MakeFreshFolder(parent, prefix, path);
  if (result.nativeError != 0) return result;
  OpenDirectoryResult opened = OpenPrivateDirectory(path);
  result.nativeError = opened.nativeError;
  if (opened.directory) {
    result.directory = std::move(opened.directory);
    result.path = std::move(path);
  }
  return result;
}

bool ExistsInDirectory(DirectoryHandle* directory, const std::string& name) {
  return directory != nullptr && directory_native::IsPlainName(name) &&
         directory_native::Exists(directory, name);
}

CreateFileResult CreateNewFileInDirectory(DirectoryHandle* directory, const std::string& name) {
  CreateFileResult result;
  if (directory == nullptr) {
    result.nativeError = directory_native::kNoDirectoryError;
    return result;
  }
  if (!directory_native::IsPlainName(name)) {
    result.nativeError = directory_native::kNotPlainNameError;
    return result;
  }
  return directory_native::CreateNewFile(directory, name);
}

}  // namespace platform
