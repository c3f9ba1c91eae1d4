// This platform's raw calls under one name, platform::native, for the code of the OS layer that is
// written once for every platform. The only place outside the per-platform files that names a
// platform.
#pragma once

#ifdef _WIN32
#include "platform/system_calls_win32.h"
namespace platform {
namespace native = win32;
}
#else
#include "platform/system_calls_posix.h"
namespace platform {
namespace native = posix;
}
#endif
