include_guard(GLOBAL)

# camera_module_library(TARGET FOLDER)
# Makes the shared library TARGET a camera module as the plug-in loads one: a file named e300.dll
# in FOLDER of the build tree. Elsewhere than Windows it is also e300.dll by its soname, and it
# exports only what the exports.map beside the calling CMakeLists.txt names: the standard library's
# inline code would otherwise be exported beside the module's functions.
function(camera_module_library target folder)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME e300
    SUFFIX .dll
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${folder}
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${folder}
    ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${folder})
  if(NOT WIN32)
    target_link_options(${target} PRIVATE -Wl,-soname,e300.dll
      -Wl,--version-script,${CMAKE_CURRENT_SOURCE_DIR}/exports.map)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/exports.map)
  endif()
endfunction()
