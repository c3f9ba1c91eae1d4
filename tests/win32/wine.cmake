# Running the cross-built tests under Wine: every test program runs in one private prefix, made
# fresh by the first test of the run (the fixture wine_prefix), with the plug-in's and the camera
# module's folders on the DLL search path, as a host's installation would have them (the
# plug-in's test build, whose camera lock is the tests' own).
# The prefix is of the build's word size (CAMERA_WINE_ARCH, from the toolchain file); Wine's own
# programs run through the loader the tests use, and its server is the one that loader talks to.
find_program(CAMERA_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(CAMERA_WINESERVER wineserver REQUIRED)
set(CAMERA_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)

# Folders as Wine names them (drive Z: is the Unix root), ';'-separated for WINEPATH.
set(CAMERA_WINE_DLL_PATH)
foreach(folder ${PROJECT_BINARY_DIR}/plugin/for-tests ${PROJECT_BINARY_DIR}/modules/simcam)
  string(REPLACE "/" "\\\\" windowsFolder "Z:${folder}")
  list(APPEND CAMERA_WINE_DLL_PATH "${windowsFolder}")
endforeach()
string(REPLACE ";" "\\;" CAMERA_WINE_DLL_PATH "${CAMERA_WINE_DLL_PATH}")

add_test(NAME wine_prefix_setup
  COMMAND ${CMAKE_COMMAND} -DPREFIX=${CAMERA_WINEPREFIX} -DWINE=${CAMERA_WINE}
          -DWINEARCH=${CAMERA_WINE_ARCH} -DWINESERVER=${CAMERA_WINESERVER}
          -P ${CMAKE_CURRENT_LIST_DIR}/make_wine_prefix.cmake)
set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wine_prefix)
# The prefix's server goes with the last test, so no Wine process outlives the run.
add_test(NAME wine_prefix_shutdown
  COMMAND ${CMAKE_COMMAND} -DPREFIX=${CAMERA_WINEPREFIX} -DWINEARCH=${CAMERA_WINE_ARCH}
          -DWINESERVER=${CAMERA_WINESERVER} -DSTOP=1
          -P ${CMAKE_CURRENT_LIST_DIR}/make_wine_prefix.cmake)
set_tests_properties(wine_prefix_shutdown PROPERTIES FIXTURES_CLEANUP wine_prefix)

# camera_wine_test(NAME): runs test NAME, a cross-built program, in the prefix. Its sources get
# the few POSIX calls the tests set themselves up with (support/win32).
function(camera_wine_test name)
  if(TARGET ${name})
    target_include_directories(${name} SYSTEM PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/win32)
    target_compile_options(${name} PRIVATE
      -include ${PROJECT_SOURCE_DIR}/tests/support/win32/posix_compat.h)
  endif()
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
    "WINEPREFIX=${CAMERA_WINEPREFIX}" "WINEARCH=${CAMERA_WINE_ARCH}" "WINEDEBUG=-all"
    "WINEPATH=${CAMERA_WINE_DLL_PATH}")
  set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED wine_prefix)
endfunction()
