// The table of raw OS calls: each entry has its name, the implementation in use and the original.
#include "platform/system_calls_win32.h"

#include <atomic>
#include <cstring>

namespace platform {
namespace win32 {
namespace {

struct SystemCallEntry {
  const char* name;
  // Atomic so that a test may swap a call while another thread goes through it.
  std::atomic<SystemCallPointer> current;
  SystemCallPointer original;
};

constexpr size_t kCallCount = static_cast<size_t>(CallIndex::kCount);

template <typename Function>
SystemCallPointer Erase(Function* function) {
  return reinterpret_cast<SystemCallPointer>(function);
}

// Built on first use, so that calls made while other files' statics are constructed find it ready.
SystemCallEntry* Table() {
  static SystemCallEntry table[kCallCount] = {
#define CAMERA_WIN32_CALL_ENTRY(function, name, original, result, parameters, arguments) \
  {name, Erase<function##Function>(original), Erase<function##Function>(original)},
      CAMERA_WIN32_SYSTEM_CALLS(CAMERA_WIN32_CALL_ENTRY)
#undef CAMERA_WIN32_CALL_ENTRY
  };
  return table;
}

SystemCallEntry* FindEntry(const char* name) {
  if (name == nullptr) return nullptr;
  SystemCallEntry* table = Table();
  for (size_t i = 0; i < kCallCount; ++i) {
    if (std::strcmp(table[i].name, name) == 0) return &table[i];
  }
  return nullptr;
}

}  // namespace

SystemCallPointer CurrentSystemCall(CallIndex index) noexcept {
  return Table()[static_cast<size_t>(index)].current.load(std::memory_order_acquire);
}

}  // namespace win32

bool SetSystemCall(const char* name, SystemCallPointer replacement) {
  win32::SystemCallEntry* entry = win32::FindEntry(name);
  if (entry == nullptr) return false;
  entry->current.store(replacement != nullptr ? replacement : entry->original,
                       std::memory_order_release);
  return true;
}

SystemCallPointer GetOriginalSystemCall(const char* name) {
  win32::SystemCallEntry* entry = win32::FindEntry(name);
  return entry != nullptr ? entry->original : nullptr;
}

void ResetSystemCalls() {
  win32::SystemCallEntry* table = win32::Table();
  for (size_t i = 0; i < win32::kCallCount; ++i) {
    table[i].current.store(table[i].original, std::memory_order_release);
  }
}

size_t SystemCallCount() { return win32::kCallCount; }

const char* SystemCallName(size_t index) {
  return index < win32::kCallCount ? win32::Table()[index].name : nullptr;
}

}  // namespace platform
