// Opening a private folder and creating files in it, the same on every platform;
// private_directory_native.h is the part each platform writes for itself.
#include "platform/private_directory.h"

#include "platform/private_directory_native.h"

namespace platform {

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
