// The table behind system_calls.h, shared by every platform's implementation: each platform fills
// it with its own raw calls, in the order of its call index.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/system_calls.h"

namespace platform {

struct SystemCallEntry {
  const char* name;
  // Atomic so that a test may swap a call while another thread goes through it.
  std::atomic<SystemCallPointer> current;
  SystemCallPointer original;
};

// This platform's table, built on first use so that calls made while other files' statics are
// constructed find it ready.
SystemCallEntry* SystemCallTable();
size_t SystemCallTableSize();

template <typename Function>
SystemCallPointer EraseSystemCall(Function* function) {
  return reinterpret_cast<SystemCallPointer>(function);
}

}  // namespace platform
