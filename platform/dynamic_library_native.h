// The part of dynamic libraries that each platform writes for itself (dynamic_library_posix.cpp,
// dynamic_library_win32.cpp), under the code that dynamic_library.cpp writes once for all.
#pragma once

#include "platform/dynamic_library.h"
#include "platform/result.h"

namespace platform::library_native {

// Each failure has the native error, or the loader's own words as its message where it gives words
// and no code (dlerror); the message is empty otherwise, for dynamic_library.cpp to write.

// Loads by name.
[[nodiscard]] Result<LibraryHandle*, LibraryError> Open(const char* name);
// The library already loaded under the name, with a reference of its own.
[[nodiscard]] Result<LibraryHandle*, LibraryError> OpenLoaded(const char* name);
// The file called name in the folder of the binary that holds this code, by its full path.
[[nodiscard]] Result<LibraryHandle*, LibraryError> OpenBesideThisBinary(const char* name);
[[nodiscard]] Result<void*, LibraryError> Find(LibraryHandle* library, const char* name);
void Close(LibraryHandle* library) noexcept;

// This system's code for a call without a name or a library.
extern const int kMissingArgumentError;

}  // namespace platform::library_native
