# 64-bit Windows with Debian's mingw-w64 cross compiler; the tests run under 64-bit Wine (wine64).
#
# The same arrangement as the 32-bit build (cmake/mingw-i686.cmake): libstdc++ and winpthread
# linked statically, the unwinder (here the SEH one, libgcc_s_seh-1.dll) shared, so that an
# exception thrown in one DLL is caught in another; the win32-model build of that DLL is shipped.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CAMERA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CAMERA_UNWINDER_DLL_NAME libgcc_s_seh-1.dll)
# Wine's prefix kind, and the target of the Microsoft-ABI test host (tests/win32).
set(CAMERA_WINE_ARCH win64)
set(CAMERA_MSVC_TARGET x86_64-pc-windows-msvc)
set(CMAKE_C_COMPILER ${CAMERA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CAMERA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${CAMERA_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CAMERA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -shared-libgcc")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libstdc++ -shared-libgcc")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libstdc++ -shared-libgcc")
set(CMAKE_C_STANDARD_LIBRARIES "-Wl,-Bstatic -lwinpthread -Wl,-Bdynamic"
    CACHE STRING "Libraries linked into every C binary")
set(CMAKE_CXX_STANDARD_LIBRARIES "-Wl,-Bstatic -lstdc++ -lwinpthread -Wl,-Bdynamic"
    CACHE STRING "Libraries linked into every C++ binary")

# add_test runs the cross-built programs through Wine's 64-bit loader, which Debian's wine64
# package installs outside PATH.
find_program(CAMERA_WINE wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(CAMERA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CAMERA_WINE})
endif()
