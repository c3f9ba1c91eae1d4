// The part of dynamic libraries that each platform writes for itself (dynamic_library_posix.cpp,
// dynamic_library_win32.cpp), under the code that dynamic_library.cpp writes once for all.
#pragma once

#include <string>

#include "platform/dynamic_library.h"
#include "platform/result.h"

namespace platform::library_native {

// Loads by name; null on failure, with the native error, or the loader's own words where it gives
// words and no code (dlerror).
Result<LibraryHandle*> Open(const char* name, std::string& words);
// The library already loaded under the name, with a reference of its own; null when none is.
Result<LibraryHandle*> OpenLoaded(const char* name, std::string& words);
// The file called name in the folder of the binary that holds this code, by its full path.
Result<LibraryHandle*> OpenBesideThisBinary(const char* name, std::string& words);
Result<void*> Find(LibraryHandle* library, const char* name, std::string& words);
void Close(LibraryHandle* library) noexcept;

// This system's code for a call without a name or a library.
extern const int kMissingArgumentError;

}  // namespace platform::library_native
