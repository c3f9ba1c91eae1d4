// Where a named mutex lives on POSIX systems, for the tests that look at the lock file itself.
#pragma once

#include <string>

namespace platform::posix {

inline constexpr char kLockFolderName[] = ".camera-plugin";

// The name with every character outside [A-Za-z0-9_-] written as %XX, + ".ilp32" in 32-bit
// programs, + ".lock": one file per name and word size, and two names never share one.
std::string LockFileName(const char* mutexName);

// This user's folder of lock files: ".camera-plugin" in the home folder of the password database,
// or "/tmp/.camera-plugin-UID" for a user without a usable home.
std::string LockFolder();

}  // namespace platform::posix
