// The table of raw OS calls: each entry has its name, the implementation in use and the original.
#include "platform/system_calls_posix.h"

#include <atomic>
#include <cstring>

namespace platform {
namespace posix {

int OpenWithMode(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int OpenAtWithMode(int directory, const char* path, int flags, mode_t mode) {
  return ::openat(directory, path, flags, mode);
}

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
#define CAMERA_POSIX_CALL_ENTRY(function, name, original, result, parameters, arguments) \
  {name, Erase<function##Function>(original), Erase<function##Function>(original)},
      CAMERA_POSIX_SYSTEM_CALLS(CAMERA_POSIX_CALL_ENTRY)
#undef CAMERA_POSIX_CALL_ENTRY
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

}  // namespace posix

bool SetSystemCall(const char* name, SystemCallPointer replacement) {
  posix::SystemCallEntry* entry = posix::FindEntry(name);
  if (entry == nullptr) return false;
  entry->current.store(replacement != nullptr ? replacement : entry->original,
                       std::memory_order_release);
  return true;
}

SystemCallPointer GetOriginalSystemCall(const char* name) {
  posix::SystemCallEntry* entry = posix::FindEntry(name);
  return entry != nullptr ? entry->original : nullptr;
}

void ResetSystemCalls() {
  posix::SystemCallEntry* table = posix::Table();
  for (size_t i = 0; i < posix::kCallCount; ++i) {
    table[i].current.store(table[i].original, std::memory_order_release);
  }
}

size_t SystemCallCount() { return posix::kCallCount; }

const char* SystemCallName(size_t index) {
  return index < posix::kCallCount ? posix::Table()[index].name : nullptr;
}

}  // namespace platform
