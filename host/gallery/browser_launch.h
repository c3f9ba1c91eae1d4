// Opening an address in the desktop's own browser.
#pragma once

#include <string>

namespace host {

// Asks the desktop to open the address (xdg-open; on Windows the shell's "open"); false, with
// error set, when that cannot be started.
bool OpenInBrowser(const std::string& address, std::string& error);

}  // namespace host
