// An open handle owned for the length of a scope, closed through the system-call table, for the
// Windows parts of the OS layer and of camhost's own that open files by path.
#pragma once

#include "platform/system_calls_win32.h"

namespace platform::win32 {

class OwnedHandle {
public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (valid()) win32::CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  // Closes now, so that a failed close is seen.
  bool Close() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return win32::CloseHandle(handle) != 0;
  }

private:
  HANDLE handle_;
};

}  // namespace platform::win32
