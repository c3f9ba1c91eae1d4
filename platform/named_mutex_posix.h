// How a mutex name becomes the name of its POSIX shared-memory object, for the tests that look at
// the object itself.
#pragma once

#include <string>

namespace platform::posix {

// "/" + the name with every character outside [A-Za-z0-9_-] written as %XX + "." + the user id:
// one object per name and user, and two names never share one.
std::string SharedMemoryObjectName(const char* mutexName);

}  // namespace platform::posix
