// The page the desktop's browser is started with: the gallery's address holds its token, and every
// user of the machine can read a program's arguments, so the browser gets a file's name instead.
#pragma once

#include <memory>
#include <string>

#include "host/os/host_os.h"

namespace host {

// A page in a folder of this run's own, in a folder of the user's own, that sends the browser on
// to the address: the browser is started with this file's name, since every user of the machine
// can read a program's arguments.
// The page's path in page; null, with error set, when it cannot be written. The folder goes when
// the returned one does.
std::unique_ptr<RunFolder> WriteForwardingPage(const std::string& address, std::string& page,
                                               std::string& error);

}  // namespace host
