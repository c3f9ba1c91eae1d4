/*
 * Reads standard input to its end, or terminates the process at once.
 */
#include <cstdlib>

#include "platform/system_calls_win32.h"
#include "support/mutex_holder_process.h"

namespace mutex_holder {

void ReadStandardInputToEnd() {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  char chunk[256];
  DWORD got = 0;
  // When the parent closes its pipe end, ReadFile fails and the loop ends.
  while (::ReadFile(input, chunk, sizeof chunk, &got, nullptr) && got != 0) {
  }
}

void DieHoldingEverything() {
  ::TerminateProcess(::GetCurrentProcess(), 137);
  std::abort();  // not reached
}

}  // namespace mutex_holder
