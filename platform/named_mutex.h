// A mutex that every thread and process of this user can reach by name, with the semantics of a
// Windows named mutex: owned by a thread, recursive, and handed over as "abandoned" when its owner
// dies holding it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/result.h"

namespace platform {

struct NamedMutexHandle;
struct NamedMutexCloser {
  void operator()(NamedMutexHandle* mutex) const noexcept;
};
using NamedMutex = std::unique_ptr<NamedMutexHandle, NamedMutexCloser>;

using OpenMutexResult = Result<NamedMutex>;

// Opens the mutex of that name only if it exists already.
[[nodiscard]] OpenMutexResult OpenNamedMutex(const char* name);
// Creates the mutex of that name, not owned, or opens it when another program created it first.
[[nodiscard]] OpenMutexResult CreateNamedMutex(const char* name);

// Why opening or creating a mutex failed with that native error, for a message: the place another
// user holds, naming it and its owner, or else the system's words for the error.
std::string DescribeNamedMutexFailure(int nativeError);

enum class WaitStatus {
  kSignalled,
  // The previous owner died holding it; the caller owns it now and the mutex is usable again.
  kAbandoned,
  kTimedOut,
};

// How the wait ended, or why it failed.
using WaitResult = Result<WaitStatus>;

[[nodiscard]] WaitResult WaitForNamedMutex(NamedMutexHandle* mutex, uint32_t timeoutMilliseconds);

// Whether it was let go: it fails when the caller does not own it, which is harmless.
using ReleaseResult = Result<>;

[[nodiscard]] ReleaseResult ReleaseNamedMutex(NamedMutexHandle* mutex);

}  // namespace platform
