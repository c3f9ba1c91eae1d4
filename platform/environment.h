// The process's environment variables.
#pragma once

#include <optional>
#include <string>

namespace platform {

// A variable's value, or nothing when it is not set; a variable set to the empty text gives it.
std::optional<std::string> GetEnvironmentVariable(const char* name);

}  // namespace platform
