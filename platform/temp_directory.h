// Where this user's temporary files go, and how paths are written on this system.
#pragma once

#include <string>

namespace platform {

char PathSeparator();

// The user's temporary directory from the environment, in this system's order of variables; an
// empty variable counts as unset. Falls back to the system's default.
std::string UserTempDirectory();

// What a folder shared by every user under a temporary directory adds to its name so that each
// user has one of their own: "-<user id>" on POSIX systems; nothing on Windows, where the
// temporary directory belongs to the user already.
std::string PerUserFolderSuffix();

}  // namespace platform
