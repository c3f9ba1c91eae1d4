// Counts the frees of global memory blocks while it lives, through the platform's call table.
#pragma once

#include "platform/system_calls.h"

namespace testing_support {

class GlobalFreeCounter {
public:
  GlobalFreeCounter() {
    count() = 0;
    platform::ReplaceSystemCall("free", &CountingFree);
  }
  ~GlobalFreeCounter() { platform::SetSystemCall("free", nullptr); }
  GlobalFreeCounter(const GlobalFreeCounter&) = delete;
  GlobalFreeCounter& operator=(const GlobalFreeCounter&) = delete;

  int Frees() const { return count(); }

private:
  static int& count() {
    static int frees = 0;
    return frees;
  }
  static void CountingFree(void* block) {
    ++count();
    platform::OriginalSystemCall<void(void*)>("free")(block);
  }
};

}  // namespace testing_support
