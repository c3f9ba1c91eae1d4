#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "host/gallery/browser_launch.h"

namespace host {

bool OpenInBrowser(const std::string& address, std::string& error) {
  // What "start URL" does: the shell's open verb, which hands the address to the default browser.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteA(nullptr, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return true;
  error = "the browser cannot be started (error " + std::to_string(result) + ")";
  return false;
}

}  // namespace host
