// What each system's part of host_os gives the part every system shares.
#pragma once

#include <string>

namespace host::os_native {

// What joins a folder and a name on this system.
extern const char kPathSeparator;

// A name no other probe of this process or another has, for a file or folder camhost makes in a
// folder only to ask the file system something and removes at once: ".camhost-KIND-TAG-N". The
// count is shared by every thread, so a gallery's worker and the camera's never pick the same one.
std::string ProbeName(const char* kind);

}  // namespace host::os_native
