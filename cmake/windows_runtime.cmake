# What the Windows binaries need beside them at run time: the compiler's unwinder DLL, shared by
# every module so that exceptions cross DLL boundaries (see cmake/mingw-common.cmake).
#
# The win32-model build of the unwinder is the one shipped: it exports the same functions as the
# posix-model build and needs nothing but the system, where the posix-model one would also need
# libwinpthread-1.dll.
# Its name comes from the toolchain file: libgcc_s_dw2-1.dll for i686; the x86_64 build links its
# unwinder statically and ships none.

# camera_link_runtime_statically(TARGET): a binary of the 32-bit build that needs no DLL of the
# compiler's beside it, for what must load from any folder. Its unwinder is its own then, so its
# exceptions never cross into another DLL. The DWARF unwinder locks with winpthread, which the
# compiler's own -lpthread at the very end would take from its DLL; pulled in whole ahead of the
# static winpthread of CMAKE_<LANG>_STANDARD_LIBRARIES, it takes the static one.
function(camera_link_runtime_statically target)
  target_link_options(${target} PRIVATE -static-libgcc)
  target_link_libraries(${target} PRIVATE -Wl,-Bstatic,--whole-archive -lgcc_eh
    -Wl,--no-whole-archive,-Bdynamic)
endfunction()

if(NOT CAMERA_UNWINDER_DLL_NAME)
  set(CAMERA_UNWINDER_DLL "")
  return()
endif()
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
  foreach(module camera_plugin_code camera_plugin_code_for_tests simcam)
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
