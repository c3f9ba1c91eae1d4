// The table of raw OS calls, for every platform: each entry has the call's name and a test's
// replacement, if any. Constant-initialised, so that calls made while other files' statics are
// constructed find it ready.
#include "platform/system_calls.h"

#include <atomic>

#include "platform/native_system_calls.h"

namespace platform {

namespace {

struct SystemCallEntry {
  const char* name;
  // Atomic so that a test may swap a call while another thread goes through it.
  std::atomic<SystemCallPointer> replacement;
};

constexpr size_t kCallCount = static_cast<size_t>(native::CallIndex::kCount);

constinit SystemCallEntry table[kCallCount] = {
#define CAMERA_SYSTEM_CALL_ENTRY(function, name, original, result, parameters, arguments) \
  {name, nullptr},
    CAMERA_SYSTEM_CALLS(CAMERA_SYSTEM_CALL_ENTRY)
#undef CAMERA_SYSTEM_CALL_ENTRY
};

}  // namespace

SystemCallPointer native::ReplacedSystemCall(native::CallIndex index) noexcept {
  return table[static_cast<size_t>(index)].replacement.load(std::memory_order_acquire);
}

void system_call_table::Set(size_t index, SystemCallPointer replacement) noexcept {
  if (index < kCallCount) table[index].replacement.store(replacement, std::memory_order_release);
}

SystemCallPointer OriginalSystemCallAt(size_t index) {
  using namespace native;  // the originals named in the list
  if (index >= kCallCount) return nullptr;
  switch (static_cast<CallIndex>(index)) {
#define CAMERA_SYSTEM_CALL_ORIGINAL(function, callName, original, result, parameters, arguments) \
  case CallIndex::k##function:                                                                   \
    return reinterpret_cast<SystemCallPointer>(CallType<CallIndex::k##function>::Original());
    CAMERA_SYSTEM_CALLS(CAMERA_SYSTEM_CALL_ORIGINAL)
#undef CAMERA_SYSTEM_CALL_ORIGINAL
    case CallIndex::kCount:
      break;
  }
  return nullptr;
}

bool RestoreSystemCallAt(size_t index) {
  if (index >= kCallCount) return false;
  system_call_table::Set(index, nullptr);
  return true;
}

void ResetSystemCalls() {
  for (SystemCallEntry& entry : table) entry.replacement.store(nullptr, std::memory_order_release);
}

size_t SystemCallCount() { return kCallCount; }

const char* SystemCallName(size_t index) {
  return index < kCallCount ? table[index].name : nullptr;
}

}  // namespace platform
