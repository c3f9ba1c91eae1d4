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

// The loader's words where it gave some, else what failed and the native error's text.
std::string FailureMessage(const std::string& words, const std::string& what, int nativeError) {
  if (!words.empty()) return words;
  if (nativeError == 0) return what;
  return what + ": " + NativeErrorMessage(nativeError);
}

// A load refused before the loader is asked: the result that says why.
LoadLibraryResult Refused(std::string message) {
  LoadLibraryResult result;
  result.nativeError = library_native::kMissingArgumentError;
  result.message = std::move(message);
  return result;
}

// What the loader gave: the library, or the failure in words that name what was loaded.
LoadLibraryResult Loaded(const Result<LibraryHandle*>& opened, const std::string& words,
                         const std::string& what) {
  LoadLibraryResult result;
  if (opened.value == nullptr) {
    result.nativeError = opened.nativeError;
    result.message = FailureMessage(words, "cannot load " + what, opened.nativeError);
    return result;
  }
  result.library.reset(opened.value);
  return result;
}

}  // namespace

void LibraryFreer::operator()(LibraryHandle* library) const noexcept {
  if (library != nullptr) library_native::Close(library);
}

LoadLibraryResult LoadDynamicLibrary(const char* name) {
  if (name == nullptr || *name == '\0') return Refused("no library name");
  std::string words;
  const Result<LibraryHandle*> opened = library_native::Open(name, words);
  return Loaded(opened, words, name);
}

LoadLibraryResult LoadLibraryBesideThisBinary(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0') return Refused("no library name");
  // A path would lead out of this binary's folder.
  if (std::strpbrk(fileName, "/\\:") != nullptr) {
    return Refused(std::string(fileName) + " is not a plain file name");
  }
  std::string words;
  Result<LibraryHandle*> opened = library_native::OpenLoaded(fileName, words);
  if (opened.value == nullptr) {
    words.clear();
    opened = library_native::OpenBesideThisBinary(fileName, words);
  }
  return Loaded(opened, words, std::string(fileName) + " from beside this library");
}

FindSymbolResult FindLibrarySymbol(LibraryHandle* library, const char* name) {
  FindSymbolResult result;
  if (library == nullptr || name == nullptr) {
    result.nativeError = library_native::kMissingArgumentError;
    result.message = library == nullptr ? "no library" : "no symbol name";
    return result;
  }
  std::string words;
  const Result<void*> found = library_native::Find(library, name, words);
  result.address = found.value;
  result.nativeError = found.nativeError;
  // A POSIX symbol may legitimately resolve to null: then there are neither words nor a code.
  if (found.value == nullptr && (!words.empty() || found.nativeError != 0)) {
    result.message = FailureMessage(words, "no export " + std::string(name), found.nativeError);
  }
  return result;
}

}  // namespace platform
