// What a call of the OS layer gives back: its value, or the error that says why there is none
// (the native error -- errno, GetLastError -- and whatever else the call knows of the cause), never
// both and never neither. Reading the value of a failed call, or the error of one that worked, is a
// bug in the caller and ends the process rather than hand it a made-up value. Result<> is for calls
// that give nothing but the outcome.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

// The error of a call that failed, as the system gave it (0 where the system gave no code).
struct NativeError {
  int nativeError = 0;
};

namespace result_detail {

[[noreturn]] inline void Misused(const char* what) noexcept {
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace result_detail

template <typename T = void, typename Error = NativeError>
class [[nodiscard]] Result {
  // One type for both would leave a bare value ambiguous.
  static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>, "a value that is its own error");

public:
  using ValueType = T;
  using ErrorType = Error;

  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const noexcept { return state_.index() == 0; }

  T& value() & {
    if (!ok()) result_detail::Misused("platform::Result: the value of a failed call was read");
    return *std::get_if<0>(&state_);
  }
  const T& value() const& {
    if (!ok()) result_detail::Misused("platform::Result: the value of a failed call was read");
    return *std::get_if<0>(&state_);
  }
  T&& value() && { return std::move(value()); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(value()); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& {
    if (ok()) result_detail::Misused("platform::Result: the error of a call that worked was read");
    return *std::get_if<1>(&state_);
  }

private:
  std::variant<T, Error> state_;
};

template <typename Error>
class [[nodiscard]] Result<void, Error> {
public:
  using ValueType = void;
  using ErrorType = Error;

  // The call worked.
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const noexcept { return !error_.has_value(); }

  const Error& error() const& {
    if (ok()) result_detail::Misused("platform::Result: the error of a call that worked was read");
    return *error_;
  }

private:
  std::optional<Error> error_;
};

}  // namespace platform
