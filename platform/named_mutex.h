// A mutex that every thread and process of this user can reach by name, with the semantics of a
// Windows named mutex: owned by a thread, recursive, and handed over as "abandoned" when its owner
// dies holding it.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

struct NamedMutexHandle;
struct NamedMutexCloser {
  void operator()(NamedMutexHandle* mutex) const noexcept;
};
using NamedMutex = std::unique_ptr<NamedMutexHandle, NamedMutexCloser>;

struct OpenMutexResult {
  NamedMutex mutex;
  int nativeError = 0;
};

// Opens the mutex of that name only if it exists already.
OpenMutexResult OpenNamedMutex(const char* name);
// Creates the mutex of that name, not owned, or opens it when another program created it first.
OpenMutexResult CreateNamedMutex(const char* name);

enum class WaitStatus {
  kSignalled,
  // The previous owner died holding it; the caller owns it now and the mutex is usable again.
  kAbandoned,
  kTimedOut,
  kFailed,
};

struct WaitResult {
  WaitStatus status = WaitStatus::kFailed;
  int nativeError = 0;
};

WaitResult WaitForNamedMutex(NamedMutexHandle* mutex, uint32_t timeoutMilliseconds);

struct ReleaseResult {
  // False when the caller does not own it, which is harmless.
  bool released = false;
  int nativeError = 0;
};

ReleaseResult ReleaseNamedMutex(NamedMutexHandle* mutex);

}  // namespace platform
