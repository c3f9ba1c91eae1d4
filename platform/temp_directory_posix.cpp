// The user's temporary directory and the environment.
#include <string>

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

std::optional<std::string> GetEnvironmentVariable(const char* name) {
  if (name == nullptr) return std::nullopt;
  const char* value = posix::Getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace platform
