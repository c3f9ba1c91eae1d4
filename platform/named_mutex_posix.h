// How a mutex name becomes the name of its POSIX shared-memory object, for the tests that look at
// the object itself.
#pragma once

#include <string>

namespace platform::posix {

// "/" + the name with every character outside [A-Za-z0-9_-] written as %XX + "." + the user id,
// + ".ilp32" in 32-bit programs: one object per name, user and word size, and two names never
// share one.
std::string SharedMemoryObjectName(const char* mutexName);

}  // namespace platform::posix
