# What both Windows toolchains share (cmake/mingw-i686.cmake, cmake/mingw-x86_64.cmake): the
# compilers of CAMERA_MINGW_TRIPLET, their root, and how the runtime is linked.
#
# The posix thread model of the compiler is the one with std::thread and std::mutex. Every binary
# links libstdc++ and winpthread statically. The 64-bit unwinder is linked statically too: it
# unwinds through the system's own tables, so an exception thrown in one DLL is caught in another
# all the same, and the plug-in needs nothing beside it, which is what lets a host load it by its
# full path from any folder. The 32-bit DWARF unwinder finds frames only in the DLLs registered
# with it, so there the unwinder (CAMERA_UNWINDER_DLL_NAME) stays one shared DLL; the one shipped
# beside the binaries is the win32-model build of the same compiler, with the same exports and no
# dependency of its own beyond the system (see cmake/windows_runtime.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${CAMERA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CAMERA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${CAMERA_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CAMERA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(CAMERA_UNWINDER_DLL_NAME)
  set(camera_libgcc -shared-libgcc)
else()
  set(camera_libgcc -static-libgcc)
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ ${camera_libgcc}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libstdc++ ${camera_libgcc}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libstdc++ ${camera_libgcc}")
# The compiler's own -lpthread comes after everything and would pick the DLL; these, placed after
# the project's libraries and before the compiler's, resolve libstdc++'s thread calls statically.
set(CMAKE_C_STANDARD_LIBRARIES "-Wl,-Bstatic -lwinpthread -Wl,-Bdynamic"
    CACHE STRING "Libraries linked into every C binary")
set(CMAKE_CXX_STANDARD_LIBRARIES "-Wl,-Bstatic -lstdc++ -lwinpthread -Wl,-Bdynamic"
    CACHE STRING "Libraries linked into every C++ binary")

