# 64-bit Windows with Debian's mingw-w64 cross compiler; the tests run under 64-bit Wine (wine64).
# The runtime is linked as cmake/mingw-common.cmake says, all of it statically, the SEH unwinder
# included: no DLL of the compiler's goes beside the binaries.
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CAMERA_MINGW_TRIPLET x86_64-w64-mingw32)
# Wine's prefix kind, and the target of the Microsoft-ABI test host (tests/win32).
set(CAMERA_WINE_ARCH win64)
set(CAMERA_MSVC_TARGET x86_64-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# add_test runs the cross-built programs through Wine's 64-bit loader, which Debian's wine64
# package installs outside PATH.
find_program(CAMERA_WINE wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(CAMERA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CAMERA_WINE})
endif()
