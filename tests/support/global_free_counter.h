// Counts the frees of global memory blocks while it lives, through the platform's call table.
#pragma once

#include "platform/system_calls.h"
#ifdef _WIN32
#include "platform/system_calls_win32.h"
#endif

namespace testing_support {

// Swaps the free call's table entry for a function that counts and then calls the original, so
// blocks are still freed. The count is shared by all instances: keep one alive at a time, since a
// second would zero the count and its end would remove the replacement for both.
class GlobalFreeCounter {
public:
  GlobalFreeCounter() {
    count() = 0;
    platform::ReplaceSystemCall<kFreeCall>(&CountingFree);
  }
  ~GlobalFreeCounter() { platform::RestoreSystemCall<kFreeCall>(); }
  GlobalFreeCounter(const GlobalFreeCounter&) = delete;
  GlobalFreeCounter& operator=(const GlobalFreeCounter&) = delete;

  int Frees() const { return count(); }

private:
  // Static because CountingFree is a plain function with no object to reach.
  static int& count() {
    static int frees = 0;
    return frees;
  }
#ifdef _WIN32
  static constexpr platform::SystemCall kFreeCall = platform::SystemCall::kGlobalFree;
  static HGLOBAL WINAPI CountingFree(HGLOBAL block) {
    ++count();
    return platform::OriginalSystemCall<kFreeCall>()(block);
  }
#else
  static constexpr platform::SystemCall kFreeCall = platform::SystemCall::kFree;
  static void CountingFree(void* block) {
    ++count();
    platform::OriginalSystemCall<kFreeCall>()(block);
  }
#endif
};

}  // namespace testing_support
