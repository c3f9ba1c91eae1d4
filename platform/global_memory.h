// Fixed blocks of global memory, the form in which a bitmap reaches the host.
#pragma once

#include <cstddef>

#include "host_types.h"
#include "platform/result.h"

namespace platform {

// Not zero-filled.
[[nodiscard]] Result<GlobalHandle> GlobalAllocFixed(size_t bytes);
void* GlobalLockBlock(GlobalHandle handle);
bool GlobalUnlockBlock(GlobalHandle handle);
void GlobalFreeBlock(GlobalHandle handle);

}  // namespace platform
