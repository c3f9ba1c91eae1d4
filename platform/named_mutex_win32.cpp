// Named mutexes: the Windows kernel object itself, which already has the semantics the header
// describes (owned by a thread, recursive, handed over as abandoned).
#include "platform/named_mutex.h"
#include "platform/native_error.h"
#include "platform/system_calls_win32.h"

namespace platform {

struct NamedMutexHandle {
  HANDLE handle;
};

namespace {

OpenMutexResult Adopt(HANDLE handle) {
  if (handle == nullptr) return NativeError{static_cast<int>(::GetLastError())};
  return NamedMutex(new NamedMutexHandle{handle});
}

}  // namespace

void NamedMutexCloser::operator()(NamedMutexHandle* mutex) const noexcept {
  if (mutex == nullptr) return;
  win32::CloseHandle(mutex->handle);
  delete mutex;
}

OpenMutexResult OpenNamedMutex(const char* name) {
  if (name == nullptr) return Adopt(nullptr);
  return Adopt(win32::OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name));
}

OpenMutexResult CreateNamedMutex(const char* name) {
  if (name == nullptr) return Adopt(nullptr);
  // When another program created it first this opens theirs (ERROR_ALREADY_EXISTS), unowned.
  return Adopt(win32::CreateMutexA(nullptr, FALSE, name));
}

// The kernel's namespace of a session is the user's own: no place of another user's is involved.
std::string DescribeNamedMutexFailure(int nativeError) { return NativeErrorMessage(nativeError); }

WaitResult WaitForNamedMutex(NamedMutexHandle* mutex, uint32_t timeoutMilliseconds) {
  if (mutex == nullptr) return NativeError{ERROR_INVALID_HANDLE};
  switch (win32::WaitForSingleObject(mutex->handle, timeoutMilliseconds)) {
    case WAIT_OBJECT_0:
      return WaitStatus::kSignalled;
    case WAIT_ABANDONED:
      return WaitStatus::kAbandoned;
    case WAIT_TIMEOUT:
      return WaitStatus::kTimedOut;
    default:
      return NativeError{static_cast<int>(::GetLastError())};
  }
}

ReleaseResult ReleaseNamedMutex(NamedMutexHandle* mutex) {
  if (mutex == nullptr) return NativeError{ERROR_INVALID_HANDLE};
  if (!win32::ReleaseMutex(mutex->handle)) return NativeError{static_cast<int>(::GetLastError())};
  return {};
}

}  // namespace platform
