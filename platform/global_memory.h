// Fixed blocks of global memory, the form in which a bitmap reaches the host.
#pragma once

#include <cstddef>

#include "host_types.h"

namespace platform {

struct GlobalAllocResult {
  GlobalHandle handle = nullptr;
  int nativeError = 0;
};

// Not zero-filled.
GlobalAllocResult GlobalAllocFixed(size_t bytes);
void* GlobalLockBlock(GlobalHandle handle);
bool GlobalUnlockBlock(GlobalHandle handle);
void GlobalFreeBlock(GlobalHandle handle);

}  // namespace platform
