// The table of raw OS calls, for every platform: each entry has the call's name and a test's
// replacement, if any. Constant-initialised, so that calls made while other files' statics are
// constructed find it ready.
#include "platform/system_calls.h"

#include <atomic>
#include <cstring>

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

SystemCallEntry* FindEntry(const char* name) {
  if (name == nullptr) return nullptr;
  for (SystemCallEntry& entry : table) {
    if (std::strcmp(entry.name, name) == 0) return &entry;
  }
  return nullptr;
}

}  // namespace

SystemCallPointer native::ReplacedSystemCall(native::CallIndex index) noexcept {
  return table[static_cast<size_t>(index)].replacement.load(std::memory_order_acquire);
}

bool SetSystemCall(const char* name, SystemCallPointer replacement) {
  SystemCallEntry* entry = FindEntry(name);
  if (entry == nullptr) return false;
  entry->replacement.store(replacement, std::memory_order_release);
  return true;
}

SystemCallPointer GetOriginalSystemCall(const char* name) {
  using namespace native;  // the originals named in the list
#define CAMERA_SYSTEM_CALL_ORIGINAL(function, callName, original, result, parameters, arguments) \
  if (std::strcmp(name, callName) == 0) {                                                        \
    return reinterpret_cast<SystemCallPointer>(static_cast<function##Function*>(original));      \
  }
  if (name == nullptr) return nullptr;
  CAMERA_SYSTEM_CALLS(CAMERA_SYSTEM_CALL_ORIGINAL)
#undef CAMERA_SYSTEM_CALL_ORIGINAL
  return nullptr;
}

void ResetSystemCalls() {
  for (SystemCallEntry& entry : table) entry.replacement.store(nullptr, std::memory_order_release);
}

size_t SystemCallCount() { return kCallCount; }

const char* SystemCallName(size_t index) {
  return index < kCallCount ? table[index].name : nullptr;
}

}  // namespace platform
