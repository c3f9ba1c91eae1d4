// The user's temporary directory and how paths are written.
#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/temp_directory.h"

namespace platform {

char PathSeparator() { return '\\'; }

std::string UserTempDirectory() {
  for (const char* name : {"TMP", "TEMP"}) {
    std::optional<std::string> value = GetEnvironmentVariable(name);
    if (value && !value->empty()) return *value;
  }
  return "c:\\";
}

std::string PerUserFolderSuffix() { return {}; }

}  // namespace platform
