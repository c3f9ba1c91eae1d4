// Fixed blocks of global memory, the form the host expects a bitmap in.
#include "platform/global_memory.h"
#include "platform/system_calls_win32.h"

namespace platform {

Result<GlobalHandle> GlobalAllocFixed(size_t bytes) {
  // A zero-byte request still yields a block of its own.
  GlobalHandle block = win32::GlobalAlloc(GMEM_FIXED, bytes != 0 ? bytes : 1);
  if (block == nullptr) return NativeError{static_cast<int>(::GetLastError())};
  return block;
}

void* GlobalLockBlock(GlobalHandle handle) { return win32::GlobalLock(handle); }

bool GlobalUnlockBlock(GlobalHandle handle) {
  // A fixed block has no lock count: GlobalUnlock gives FALSE with NO_ERROR for it, which is
  // success; only a set error is a failure.
  ::SetLastError(NO_ERROR);
  if (win32::GlobalUnlock(handle)) return true;
  return ::GetLastError() == NO_ERROR;
}

void GlobalFreeBlock(GlobalHandle handle) {
  if (handle != nullptr) win32::GlobalFree(handle);
}

}  // namespace platform
