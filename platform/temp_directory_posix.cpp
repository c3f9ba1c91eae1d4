// The user's temporary directory and how paths are written.
#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/system_calls_posix.h"
#include "platform/temp_directory.h"

namespace platform {

char PathSeparator() { return '/'; }

std::string UserTempDirectory() {
  // TMP and TEMP first, as on Windows, then the POSIX variable.
  for (const char* name : {"TMP", "TEMP", "TMPDIR"}) {
    std::optional<std::string> value = GetEnvironmentVariable(name);
    if (value && !value->empty()) return *value;
  }
  return "/tmp";
}

std::string PerUserFolderSuffix() { return "-" + std::to_string(posix::Geteuid()); }

}  // namespace platform
