// The user's temporary directory and the environment.
#include <vector>

#include "platform/system_calls_win32.h"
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

std::optional<std::string> GetEnvironmentVariable(const char* name) {
  if (name == nullptr) return std::nullopt;
  std::vector<char> buffer(256);
  // The first call may find the buffer too small and says how much is needed (NUL included);
  // the value may grow in between, hence the loop.
  for (;;) {
    ::SetLastError(NO_ERROR);
    DWORD length =
        win32::GetEnvironmentVariableA(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      // 0 is both "unset" and "set to the empty text"; only the error tells them apart.
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(length);
  }
}

}  // namespace platform
