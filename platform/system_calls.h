// Every raw OS call the platform layer makes goes through one table, so that a test can replace a
// call (to make its Nth use fail, say) without hooks in the code that uses it.
#pragma once

#include <cstddef>

namespace platform {

using SystemCallPointer = void (*)();

// Replaces the named raw call ("open", "write", "CreateFileA", ...). A null replacement restores
// the original. False when this platform has no call of that name.
bool SetSystemCall(const char* name, SystemCallPointer replacement);

// The original implementation of the named call, for a replacement that forwards to it; null when
// unknown.
SystemCallPointer GetOriginalSystemCall(const char* name);

// Puts every call back to its original.
void ResetSystemCalls();

// The names this platform routes, in table order, for tests that walk them all.
size_t SystemCallCount();
const char* SystemCallName(size_t index);

template <typename Function>
bool ReplaceSystemCall(const char* name, Function* replacement) {
  return SetSystemCall(name, reinterpret_cast<SystemCallPointer>(replacement));
}

template <typename Function>
Function* OriginalSystemCall(const char* name) {
  return reinterpret_cast<Function*>(GetOriginalSystemCall(name));
}

}  // namespace platform
