// Every raw OS call the platform layer makes goes through one table, so that a test can replace a
// call (to make its Nth use fail, say) without hooks in the code that uses it. A call is named by
// its index (SystemCall::kWrite, SystemCall::kCreateFileA, ...), and a replacement is taken only
// when it has that call's exact type, calling convention included.
#pragma once

#include <cstddef>

#include "platform/native_system_calls.h"

namespace platform {

using SystemCallPointer = native::SystemCallPointer;

// One enumerator per call of this platform's list, in table order.
using SystemCall = native::CallIndex;

// The type of the call, which its replacement must have too.
template <SystemCall call>
using SystemCallFunction = typename native::CallType<call>::Function;

namespace system_call_table {
// The untyped table under the typed calls below, which alone check a replacement's type.
void Set(size_t index, SystemCallPointer replacement) noexcept;
}  // namespace system_call_table

// Replaces the call; a null replacement restores the original.
template <SystemCall call>
void ReplaceSystemCall(SystemCallFunction<call>* replacement) noexcept {
  system_call_table::Set(static_cast<size_t>(call),
                         reinterpret_cast<SystemCallPointer>(replacement));
}

template <SystemCall call>
void RestoreSystemCall() noexcept {
  ReplaceSystemCall<call>(nullptr);
}

// The original implementation of the call, for a replacement that forwards to it.
template <SystemCall call>
SystemCallFunction<call>* OriginalSystemCall() noexcept {
  return native::CallType<call>::Original();
}

// Puts every call back to its original.
void ResetSystemCalls();

// For tests that walk every call by index: how many there are, each one's name ("open", "write",
// "CreateFileA", ...), its original, untyped, and putting it back; null names and originals, and
// false, past the end.
size_t SystemCallCount();
const char* SystemCallName(size_t index);
SystemCallPointer OriginalSystemCallAt(size_t index);
bool RestoreSystemCallAt(size_t index);

}  // namespace platform
