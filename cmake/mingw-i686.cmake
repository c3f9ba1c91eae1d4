# 32-bit Windows with Debian's mingw-w64 cross compiler; the tests run under Wine. The runtime is
# linked as cmake/mingw-common.cmake says, with the DWARF unwinder libgcc_s_dw2-1.dll.
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CAMERA_MINGW_TRIPLET i686-w64-mingw32)
set(CAMERA_UNWINDER_DLL_NAME libgcc_s_dw2-1.dll)
# Wine's prefix kind, and the target of the Microsoft-ABI test host (tests/win32).
set(CAMERA_WINE_ARCH win32)
set(CAMERA_MSVC_TARGET i686-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# add_test runs the cross-built programs through Wine.
find_program(CAMERA_WINE wine)
if(CAMERA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CAMERA_WINE})
endif()
