// An open descriptor owned for the length of a scope, closed through the system-call table, for
// the POSIX parts of the OS layer and of camhost's own that open files by path.
#pragma once

#include "platform/system_calls_posix.h"

namespace platform::posix {

class OwnedDescriptor {
public:
  explicit OwnedDescriptor(int fd) : fd_(fd) {}
  ~OwnedDescriptor() {
    if (fd_ >= 0) posix::Close(fd_);
  }
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now, so that a failed close is seen (some file systems report write errors there).
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return posix::Close(fd) == 0;
  }

private:
  int fd_;
};

}  // namespace platform::posix
