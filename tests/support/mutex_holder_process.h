// What mutex_holder does with its own process, per system.
#pragma once

namespace mutex_holder {

// Returns when standard input reaches its end (the parent closed it) or cannot be read.
void ReadStandardInputToEnd();

// Ends the process at once, without releasing anything it holds: SIGKILL on POSIX, exit code 137
// on Windows.
[[noreturn]] void DieHoldingEverything();

}  // namespace mutex_holder
