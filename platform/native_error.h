// Native error codes (errno, GetLastError) as text for messages.
#pragma once

#include <string>

namespace platform {

std::string NativeErrorMessage(int nativeError);

}  // namespace platform
