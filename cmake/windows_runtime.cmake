# What the Windows binaries need beside them at run time: the compiler's unwinder DLL, shared by
# every module so that exceptions cross DLL boundaries (see cmake/mingw-i686.cmake and
# cmake/mingw-x86_64.cmake).
#
# The win32-model build of the unwinder is the one shipped: it exports the same functions as the
# posix-model build and needs nothing but the system, where the posix-model one would also need
# libwinpthread-1.dll.
# Its name comes from the toolchain file: libgcc_s_dw2-1.dll for i686, libgcc_s_seh-1.dll for
# x86_64.
execute_process(
  COMMAND ${CAMERA_MINGW_TRIPLET}-gcc-win32 -print-file-name=${CAMERA_UNWINDER_DLL_NAME}
  OUTPUT_VARIABLE CAMERA_UNWINDER_DLL OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT IS_ABSOLUTE "${CAMERA_UNWINDER_DLL}" OR NOT EXISTS "${CAMERA_UNWINDER_DLL}")
  string(REPLACE "_" "-" debian_arch ${CMAKE_SYSTEM_PROCESSOR})
  message(FATAL_ERROR
    "${CAMERA_UNWINDER_DLL_NAME} not found (package gcc-mingw-w64-${debian_arch}-win32)")
endif()

# The plug-in and the camera module, once the whole project is known: each gets the DLL in its
# folder, from which a host loads it.
function(camera_ship_windows_runtime)
  set(commands)
  foreach(module camera_plugin simcam)
    if(TARGET ${module})
      list(APPEND commands
        COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${module}>
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CAMERA_UNWINDER_DLL}
                $<TARGET_FILE_DIR:${module}>)
      add_dependencies(${module} camera_windows_runtime)
    endif()
  endforeach()
  add_custom_target(camera_windows_runtime ${commands} VERBATIM)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL camera_ship_windows_runtime)
