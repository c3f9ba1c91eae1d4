// Loading a shared library by name and looking up its exports.
#pragma once

#include <memory>
#include <string>

#include "platform/result.h"

namespace platform {

struct LibraryHandle;
struct LibraryFreer {
  void operator()(LibraryHandle* library) const noexcept;
};
using Library = std::unique_ptr<LibraryHandle, LibraryFreer>;

// Why a library or an export cannot be had: the native error where the system gives one, and
// what failed in words, the loader's own (dlerror) where it gives words and no code.
struct LibraryError : NativeError {
  std::string message;
};

// The name goes to the loader as it is: a library already loaded under that name is the one used;
// otherwise the loading program's own search order applies (on POSIX the run path of the object
// that asks, so the plug-in's folder comes first).
[[nodiscard]] Result<Library, LibraryError> LoadDynamicLibrary(const char* name);

// A library that belongs with the binary holding this code (the plug-in, for its camera module):
// the one this process already loaded under that file name, else the file of that name in this
// binary's own folder, by its full path. Never one that the system's search would find in the
// current folder, PATH or LD_LIBRARY_PATH, where anyone may have put a library of that name.
[[nodiscard]] Result<Library, LibraryError> LoadLibraryBesideThisBinary(const char* fileName);

// The export's address. A POSIX symbol may be found and resolve to null, which is no error.
[[nodiscard]] Result<void*, LibraryError> FindLibrarySymbol(LibraryHandle* library,
                                                            const char* name);

}  // namespace platform
