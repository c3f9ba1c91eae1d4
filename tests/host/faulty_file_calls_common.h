// The part of the faulty file calls every system shares: the counting and the replacements, made
// from the OS layer's own list of calls. Each system's file says which calls fail, how, and what
// a failed flush loses (faulty_file_calls_posix.cpp, faulty_file_calls_win32.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>

#include "host/faulty_file_calls.h"
// Its own include of platform/native_system_calls.h gives platform::native.
#include "platform/system_calls.h"

namespace camhost_test::faulty {

namespace native = platform::native;

enum class FaultKind {
  kNone,    // left as it is
  kBefore,  // not made: the failure value and the error
  kAfter,   // made, then reported failed (a close that reports a write error)
  kResult,  // not made: the error is the result (calls that return their error)
};

struct CallFault {
  FaultKind kind = FaultKind::kNone;
  long error = 0;   // errno or GetLastError
  long value = -1;  // what the call returns when it fails (a pointer: 0 null, -1 the invalid one)
};

// This system's answers.
CallFault FaultOf(native::CallIndex call);
// The error of a call the drive lacks, 0 when it has it.
long LackedOn(Drive drive, native::CallIndex call);
void SetNativeError(long error);
// What a failed flush of this file, through this call, loses; the flush calls only.
void LoseUnflushedData(native::CallIndex call, const void* file);

struct State {
  std::atomic<Drive> drive{Drive::kDisk};
  std::atomic<bool> counting{false};
  std::atomic<uint64_t> calls{0};
  std::atomic<uint64_t> at{0};
  std::atomic<bool> persistent{false};
  std::mutex lock;
  std::string firstFailed;
};
State& Faults();

inline bool Fails(native::CallIndex call) {
  State& state = Faults();
  if (!state.counting.load()) return false;
  const uint64_t n = ++state.calls;
  const uint64_t at = state.at.load();
  const bool fail = at != 0 && (n == at || (state.persistent.load() && n > at));
  if (fail) {
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.firstFailed.empty()) {
      state.firstFailed = platform::SystemCallName(static_cast<size_t>(call));
    }
  }
  return fail;
}

template <typename Result>
Result FailureValue(long value) {
  if constexpr (std::is_pointer_v<Result>) {
    return reinterpret_cast<Result>(static_cast<intptr_t>(value));
  } else {
    return static_cast<Result>(value);
  }
}

template <typename First, typename... Rest>
const void* FirstArgument(First first, Rest...) {
  if constexpr (std::is_pointer_v<First>) {
    return first;
  } else {
    return reinterpret_cast<const void*>(static_cast<intptr_t>(first));
  }
}

template <native::CallIndex call, typename Function>
struct Faulty;
template <native::CallIndex call, typename Result, typename... Arguments>
struct Faulty<call, Result(Arguments...)> {
  static Result CAMERA_SYSTEM_CALL_API Call(Arguments... arguments) {
    platform::SystemCallFunction<call>* original = platform::OriginalSystemCall<call>();
    const CallFault fault = FaultOf(call);
    if constexpr (std::is_integral_v<Result>) {
      if (const long lacked = LackedOn(Faults().drive.load(), call); lacked != 0) {
        SetNativeError(lacked);
        return FailureValue<Result>(fault.value);
      }
    }
    if constexpr (std::is_void_v<Result>) {
      Fails(call);
      original(arguments...);
    } else {
      if (fault.kind == FaultKind::kAfter) {
        const Result passed = original(arguments...);
        if (!Fails(call)) return passed;
        SetNativeError(fault.error);
        return FailureValue<Result>(fault.value);
      }
      if (!Fails(call)) return original(arguments...);
      if constexpr (sizeof...(Arguments) > 0) LoseUnflushedData(call, FirstArgument(arguments...));
      if constexpr (std::is_integral_v<Result>) {
        if (fault.kind == FaultKind::kResult) return static_cast<Result>(fault.error);
      }
      SetNativeError(fault.error);
      return FailureValue<Result>(fault.value);
    }
  }
};

}  // namespace camhost_test::faulty
