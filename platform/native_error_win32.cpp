// GetLastError codes as text, in the system's own words.
#include <string>

#include "platform/native_error.h"
#include "platform/system_calls_win32.h"

namespace platform {

std::string NativeErrorMessage(int nativeError) {
  char buffer[512] = {};
  // The width mask keeps the text on one line, without the CR LF the messages end in.
  DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
      nullptr, static_cast<DWORD>(nativeError), 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  if (text.empty()) return "error " + std::to_string(nativeError);
  return text;
}

}  // namespace platform
