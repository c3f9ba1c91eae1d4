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
  OpenMutexResult result;
  if (handle == nullptr) {
    result.nativeError = static_cast<int>(::GetLastError());
    return result;
  }
  result.value.reset(new NamedMutexHandle{handle});
  return result;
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
  WaitResult result{WaitStatus::kFailed};
  if (mutex == nullptr) {
    result.nativeError = ERROR_INVALID_HANDLE;
    return result;
  }
  switch (win32::WaitForSingleObject(mutex->handle, timeoutMilliseconds)) {
    case WAIT_OBJECT_0:
      result.value = WaitStatus::kSignalled;
      break;
    case WAIT_ABANDONED:
      result.value = WaitStatus::kAbandoned;
      break;
    case WAIT_TIMEOUT:
      result.value = WaitStatus::kTimedOut;
      break;
    default:
      result.value = WaitStatus::kFailed;
      result.nativeError = static_cast<int>(::GetLastError());
      break;
  }
  return result;
}

ReleaseResult ReleaseNamedMutex(NamedMutexHandle* mutex) {
  ReleaseResult result;
  if (mutex == nullptr) {
    result.nativeError = ERROR_INVALID_HANDLE;
    return result;
  }
  if (win32::ReleaseMutex(mutex->handle)) {
    result.value = true;
  } else {
    result.nativeError = static_cast<int>(::GetLastError());
  }
  return result;
}

}  // namespace platform
