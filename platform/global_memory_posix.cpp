// Global memory blocks: on POSIX the handle is the block itself.
#include <cerrno>

#include "platform/global_memory.h"
#include "platform/system_calls_posix.h"

namespace platform {

Result<GlobalHandle> GlobalAllocFixed(size_t bytes) {
  // A zero-byte request still yields a block of its own, as a fixed GlobalAlloc does.
  GlobalHandle block = posix::Malloc(bytes != 0 ? bytes : 1);
  if (block == nullptr) return NativeError{errno != 0 ? errno : ENOMEM};
  return block;
}

void* GlobalLockBlock(GlobalHandle handle) { return handle; }

bool GlobalUnlockBlock(GlobalHandle handle) { return handle != nullptr; }

void GlobalFreeBlock(GlobalHandle handle) {
  if (handle != nullptr) posix::Free(handle);
}

}  // namespace platform
