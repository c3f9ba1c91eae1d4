// What a call of the OS layer gives back: its value and, when it failed, the native error (errno,
// GetLastError) that says why, 0 when nothing went wrong. Result<> is for calls that give nothing
// but the outcome.
#pragma once

namespace platform {

template <typename T = void>
struct Result {
  T value{};
  int nativeError = 0;

  bool ok() const { return nativeError == 0; }
};

template <>
struct Result<void> {
  int nativeError = 0;

  bool ok() const { return nativeError == 0; }
};

}  // namespace platform
