// The environment, read through the system-call table.
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/system_calls_win32.h"

namespace platform {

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
