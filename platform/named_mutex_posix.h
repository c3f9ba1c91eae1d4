// Where a named mutex lives on POSIX systems, for the tests that look at the lock file itself.
#pragma once

#include <string>

namespace platform::posix {

inline constexpr char kLockFolderName[] = ".camera-plugin";

// The name with every character outside [A-Za-z0-9_-] written as %XX, + ".ilp32" in 32-bit
// programs, + ".lock": one file per name and word size, and two names never share one.
std::string LockFileName(const char* mutexName);

// This user's folder of lock files: ".camera-plugin" in the home folder of the password database;
// for a user without a usable home, in the user's own runtime folder ($XDG_RUNTIME_DIR, else
// /run/user/UID, either only when it is a 0700 folder of the user's), else
// "/tmp/.camera-plugin-UID".
std::string LockFolder();

// A folder of the user's alone for files of that name: NAME in the home folder of the password
// database; for a user without a usable home, in the user's own runtime folder ($XDG_RUNTIME_DIR,
// else /run/user/UID, either only when it is a 0700 folder of the user's); else /tmp/NAME-UID,
// which the caller must refuse when another user holds it. Empty when the user is unknown.
std::string UserPrivateFolder(const char* name);

// Who holds the place when another user does ("PATH is a folder of user N (name), not of this
// user"); empty when nothing is there or it is a folder of the user's.
std::string HolderOf(const std::string& path);

// Who holds the lock folder when another user does ("PATH is a folder of user N (name), not of
// this user"); empty when it is missing or the user's own.
std::string LockFolderHolder();

}  // namespace platform::posix
