// Loading libraries and finding their exports, the same on every platform, with messages that
// name what failed; dynamic_library_native.h is the part each platform writes for itself.
#include "platform/dynamic_library.h"

#include <cstring>
#include <string>
#include <utility>

#include "platform/dynamic_library_native.h"
#include "platform/native_error.h"

namespace platform {

namespace {

// The failure with the loader's words where it gave some, else what failed and the native error's
// text.
LibraryError Described(LibraryError error, const std::string& what) {
  if (error.message.empty()) {
    error.message =
        error.nativeError == 0 ? what : what + ": " + NativeErrorMessage(error.nativeError);
  }
  return error;
}

// A load or look-up refused before the loader is asked.
LibraryError Refused(std::string message) {
  return LibraryError{{library_native::kMissingArgumentError}, std::move(message)};
}

// What the loader gave: the library, or the failure in words that name what was loaded.
Result<Library, LibraryError> Loaded(Result<LibraryHandle*, LibraryError> opened,
                                     const std::string& what) {
  if (!opened.ok()) return Described(opened.error(), "cannot load " + what);
  return Library(*opened);
}

}  // namespace

void LibraryFreer::operator()(LibraryHandle* library) const noexcept {
  if (library != nullptr) library_native::Close(library);
}

Result<Library, LibraryError> LoadDynamicLibrary(const char* name) {
  if (name == nullptr || *name == '\0') return Refused("no library name");
  return Loaded(library_native::Open(name), name);
}

Result<Library, LibraryError> LoadLibraryBesideThisBinary(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0') return Refused("no library name");
  // A path would lead out of this binary's folder.
  if (std::strpbrk(fileName, "/\\:") != nullptr) {
    return Refused(std::string(fileName) + " is not a plain file name");
  }
  Result<LibraryHandle*, LibraryError> opened = library_native::OpenLoaded(fileName);
  if (!opened.ok()) opened = library_native::OpenBesideThisBinary(fileName);
  return Loaded(std::move(opened), std::string(fileName) + " from beside this library");
}

Result<void*, LibraryError> FindLibrarySymbol(LibraryHandle* library, const char* name) {
  if (library == nullptr) return Refused("no library");
  if (name == nullptr) return Refused("no symbol name");
  Result<void*, LibraryError> found = library_native::Find(library, name);
  if (!found.ok()) return Described(found.error(), "no export " + std::string(name));
  return found;
}

}  // namespace platform
