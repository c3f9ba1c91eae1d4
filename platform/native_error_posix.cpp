// errno values as text.
#include <string.h>

#include <string>

#include "platform/native_error.h"

namespace platform {
namespace {

// strerror_r comes in two forms; glibc with _GNU_SOURCE gives the one that returns the text.
[[maybe_unused]] const char* ErrorText(char* text, const char*) { return text; }
[[maybe_unused]] const char* ErrorText(int failed, const char* buffer) {
  return failed == 0 ? buffer : nullptr;
}

}  // namespace

std::string NativeErrorMessage(int nativeError) {
  char buffer[256] = {};
  const char* text = ErrorText(strerror_r(nativeError, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return "error " + std::to_string(nativeError);
  return text;
}

}  // namespace platform
