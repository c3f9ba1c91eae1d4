// The environment, read through the system-call table.
#include <string>

#include "platform/environment.h"
#include "platform/system_calls_posix.h"

namespace platform {

std::optional<std::string> GetEnvironmentVariable(const char* name) {
  if (name == nullptr) return std::nullopt;
  const char* value = posix::Getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace platform
