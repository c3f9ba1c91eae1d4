// What each system's part of host_os gives the part every system shares.
#pragma once

#include <string>

namespace host::os_native {

// Removes a run folder found in a scan when no live run holds it: a dead run's folder goes with
// everything in it, one without its lock file yet only when empty. Whether it went.
bool RemoveRunFolderIfDead(const std::string& folder);

}  // namespace host::os_native
