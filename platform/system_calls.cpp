#include "platform/system_calls.h"

#include <cstring>

#include "platform/system_call_table.h"

namespace platform {

namespace {

SystemCallEntry* FindEntry(const char* name) {
  if (name == nullptr) return nullptr;
  SystemCallEntry* table = SystemCallTable();
  for (size_t i = 0; i < SystemCallTableSize(); ++i) {
    if (std::strcmp(table[i].name, name) == 0) return &table[i];
  }
  return nullptr;
}

}  // namespace

bool SetSystemCall(const char* name, SystemCallPointer replacement) {
  SystemCallEntry* entry = FindEntry(name);
  if (entry == nullptr) return false;
  entry->current.store(replacement != nullptr ? replacement : entry->original,
                       std::memory_order_release);
  return true;
}

SystemCallPointer GetOriginalSystemCall(const char* name) {
  SystemCallEntry* entry = FindEntry(name);
  return entry != nullptr ? entry->original : nullptr;
}

void ResetSystemCalls() {
  SystemCallEntry* table = SystemCallTable();
  for (size_t i = 0; i < SystemCallTableSize(); ++i) {
    table[i].current.store(table[i].original, std::memory_order_release);
  }
}

size_t SystemCallCount() { return SystemCallTableSize(); }

const char* SystemCallName(size_t index) {
  return index < SystemCallTableSize() ? SystemCallTable()[index].name : nullptr;
}

}  // namespace platform
