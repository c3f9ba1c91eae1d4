# 32-bit Windows with Debian's mingw-w64 cross compiler; the tests run under Wine.
#
# The posix thread model of the compiler is the one with std::thread and std::mutex. Every binary
# links libstdc++ and winpthread statically and the unwinder (libgcc_s_dw2-1.dll) shared: an
# exception thrown in one DLL is then caught in another, which separate static unwinders do not
# manage. The unwinder DLL shipped beside the binaries is the win32-model build of the same
# compiler, with the same exports and no dependency of its own beyond the system (see
# cmake/windows_runtime.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CAMERA_MINGW_TRIPLET i686-w64-mingw32)
set(CAMERA_UNWINDER_DLL_NAME libgcc_s_dw2-1.dll)
# Wine's prefix kind, and the target of the Microsoft-ABI test host (tests/win32).
set(CAMERA_WINE_ARCH win32)
set(CAMERA_MSVC_TARGET i686-pc-windows-msvc)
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
# The compiler's own -lpthread comes after everything and would pick the DLL; these, placed after
# the project's libraries and before the compiler's, resolve libstdc++'s thread calls statically.
set(CMAKE_C_STANDARD_LIBRARIES "-Wl,-Bstatic -lwinpthread -Wl,-Bdynamic"
    CACHE STRING "Libraries linked into every C binary")
set(CMAKE_CXX_STANDARD_LIBRARIES "-Wl,-Bstatic -lstdc++ -lwinpthread -Wl,-Bdynamic"
    CACHE STRING "Libraries linked into every C++ binary")

# add_test runs the cross-built programs through Wine.
find_program(CAMERA_WINE wine)
if(CAMERA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CAMERA_WINE})
endif()
