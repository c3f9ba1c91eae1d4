/*
 * Reads standard input to its end, or kills the process with a signal that cannot be caught.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support/mutex_holder_process.h"

namespace mutex_holder {

void ReadStandardInputToEnd() {
  char chunk[256];
  for (;;) {
    ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    // EINTR is only an interrupted read, so the loop tries again.
    if (got == 0 || (got < 0 && errno != EINTR)) return;
  }
}

void DieHoldingEverything() {
  raise(SIGKILL);
  std::abort();  // not reached
}

}  // namespace mutex_holder
