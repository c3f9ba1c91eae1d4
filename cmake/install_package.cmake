# What `cmake --install` puts where (cmake/install_layout.cmake names the folders), the files a
# host developer builds against, and the packages CPack makes of it (scripts/package.sh).
include(CMakePackageConfigHelpers)

if(WIN32)
  set(CAMERA_PLUGIN_FILE_NAME camera_plugin.dll)
else()
  set(CAMERA_PLUGIN_FILE_NAME camera_plugin.so)
endif()
set(CAMERA_MODULE_FILE_NAME e300.dll)

# The plug-in, its modules and camhost. Import libraries stay out: hosts load the plug-in at run
# time and link none of it.
install(TARGETS camera_plugin
  LIBRARY DESTINATION ${CAMERA_INSTALL_PLUGINDIR}
  RUNTIME DESTINATION ${CAMERA_INSTALL_PLUGINDIR}
  ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)
# The 32-bit Windows plug-in is a loader with the plug-in's code beside it (plugin/CMakeLists.txt).
if(TARGET camera_plugin_code)
  install(TARGETS camera_plugin_code
    RUNTIME DESTINATION ${CAMERA_INSTALL_PLUGINDIR}
    ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)
endif()
if(TARGET simcam)
  install(TARGETS simcam
    LIBRARY DESTINATION ${CAMERA_INSTALL_SIMCAMDIR}
    RUNTIME DESTINATION ${CAMERA_INSTALL_SIMCAMDIR}
    ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)
endif()
# camhost makes its sample card with it, from the simulated camera's folder.
if(TARGET simcam_make_card)
  install(TARGETS simcam_make_card RUNTIME DESTINATION ${CAMERA_INSTALL_SIMCAMDIR})
endif()
if(TARGET gphoto2_module)
  install(TARGETS gphoto2_module LIBRARY DESTINATION ${CAMERA_INSTALL_GPHOTO2DIR})
  # The module the plug-in loads when the host has loaded none: real cameras. A relative link, so
  # the tree can move.
  file(RELATIVE_PATH default_module_target /prefix/${CAMERA_INSTALL_PLUGINDIR}
       /prefix/${CAMERA_INSTALL_GPHOTO2DIR}/${CAMERA_MODULE_FILE_NAME})
  install(CODE "
    set(place \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CAMERA_INSTALL_PLUGINDIR}\")
    message(STATUS \"Installing: \${place}/${CAMERA_MODULE_FILE_NAME} -> ${default_module_target}\")
    file(REMOVE \"\${place}/${CAMERA_MODULE_FILE_NAME}\")
    file(CREATE_LINK \"${default_module_target}\" \"\${place}/${CAMERA_MODULE_FILE_NAME}\" SYMBOLIC)")
endif()
if(TARGET camhost)
  install(TARGETS camhost RUNTIME DESTINATION ${CAMERA_INSTALL_BINDIR})
endif()
if(WIN32)
  set(CAMERA_WINDOWS_PLUGIN_CODE_LINE "")
  if(TARGET camera_plugin_code)
    set(CAMERA_WINDOWS_PLUGIN_CODE_LINE
        "bin\\camera_plugin_code.dll the plug-in's code, which camera_plugin.dll loads from beside it\n")
  endif()
  set(CAMERA_WINDOWS_RUNTIME_LINE "")
  if(CAMERA_UNWINDER_DLL)
    install(FILES ${CAMERA_UNWINDER_DLL} DESTINATION ${CAMERA_INSTALL_BINDIR})
    set(CAMERA_WINDOWS_RUNTIME_LINE
        "bin\\${CAMERA_UNWINDER_DLL_NAME}    the compiler's unwinder, shared by the plug-in's code and the camera module\n")
  endif()
  # The package's word size and unwinder, for its README and its name.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CAMERA_WINDOWS_FLAVOUR win64)
    set(CAMERA_WINDOWS_WORD_BITS 64)
  else()
    set(CAMERA_WINDOWS_FLAVOUR win32)
    set(CAMERA_WINDOWS_WORD_BITS 32)
  endif()
  configure_file(packaging/README-windows.txt ${PROJECT_BINARY_DIR}/package/README.txt @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/README.txt DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
endif()

# The host interfaces, the plug-in's export and the module contract.
file(GLOB camera_public_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h)
install(FILES ${camera_public_headers} DESTINATION ${CAMERA_INSTALL_INCLUDEDIR})

# The same targets in the build tree, so that examples/minimal_host builds here as it does against
# an installed tree.
add_library(camera_plugin_interfaces INTERFACE)
target_include_directories(camera_plugin_interfaces INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
add_library(CameraPlugin::interfaces ALIAS camera_plugin_interfaces)
add_library(CameraPlugin::module_interface ALIAS camera_plugin_interfaces)

# find_package(CameraPlugin): its prefix computed from its own place, so the tree can move.
file(RELATIVE_PATH CAMERA_CONFIG_TO_PREFIX /prefix/${CAMERA_INSTALL_CMAKEDIR} /prefix)
set(config_dir ${PROJECT_BINARY_DIR}/package)
configure_file(cmake/CameraPluginConfig.cmake.in ${config_dir}/CameraPluginConfig.cmake @ONLY)
write_basic_package_version_file(${config_dir}/CameraPluginConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${config_dir}/CameraPluginConfig.cmake ${config_dir}/CameraPluginConfigVersion.cmake
  DESTINATION ${CAMERA_INSTALL_CMAKEDIR})
file(RELATIVE_PATH CAMERA_PKGCONFIG_TO_PREFIX /prefix/${CAMERA_INSTALL_PKGCONFIGDIR} /prefix)
configure_file(cmake/camera-plugin.pc.in ${config_dir}/camera-plugin.pc @ONLY)
install(FILES ${config_dir}/camera-plugin.pc DESTINATION ${CAMERA_INSTALL_PKGCONFIGDIR})

# Documentation: the licence as Debian wants it, the change log, camhost's manual page and
# completion. Debian wants both texts compressed, reproducibly (gzip -n).
configure_file(packaging/copyright.in ${config_dir}/copyright @ONLY)
install(FILES ${config_dir}/copyright DESTINATION ${CAMERA_INSTALL_DOCDIR})
if(NOT WIN32)
  find_program(CAMERA_GZIP gzip REQUIRED)
  foreach(text packaging/changelog:changelog.gz packaging/camhost.1:camhost.1.gz)
    string(REPLACE ":" ";" text ${text})
    list(GET text 0 source)
    list(GET text 1 compressed)
    execute_process(COMMAND ${CAMERA_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/${source}
                    OUTPUT_FILE ${config_dir}/${compressed} COMMAND_ERROR_IS_FATAL ANY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
  endforeach()
  install(FILES ${config_dir}/changelog.gz DESTINATION ${CAMERA_INSTALL_DOCDIR})
  if(TARGET camhost)
    install(FILES ${config_dir}/camhost.1.gz DESTINATION share/man/man1)
    install(FILES packaging/camhost.bash-completion DESTINATION share/bash-completion/completions
            RENAME camhost)
    # Unattended import: the udev rule that tags a camera for systemd as it appears, the user
    # target it starts and the user service that imports. The service names camhost by its
    # installed path, known only when installing (cmake --install --prefix may give another).
    install(FILES packaging/70-camhost-import.rules DESTINATION ${CAMERA_INSTALL_UDEVRULESDIR})
    install(FILES packaging/camhost-camera.target DESTINATION ${CAMERA_INSTALL_USERUNITDIR})
    install(CODE "
      set(CAMHOST \"\${CMAKE_INSTALL_PREFIX}/${CAMERA_INSTALL_BINDIR}/camhost\")
      file(READ \"${PROJECT_SOURCE_DIR}/packaging/camhost-import.service.in\" unit)
      string(CONFIGURE \"\${unit}\" unit @ONLY)
      file(WRITE \"${config_dir}/camhost-import.service\" \"\${unit}\")
      file(INSTALL \"${config_dir}/camhost-import.service\"
           DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CAMERA_INSTALL_USERUNITDIR}\"
           PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)")
  endif()
endif()

# Packages: a Debian package on Linux, a ZIP on Windows.
set(CPACK_PACKAGE_NAME camera-plugin)
set(CPACK_PACKAGE_VENDOR "The camera plug-in authors")
set(CPACK_PACKAGE_CONTACT "Camera plug-in authors <camera-plugin@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "camera plug-in for photo applications, and camhost")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME camera-plugin-${PROJECT_VERSION}-${CAMERA_WINDOWS_FLAVOUR})
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://example.org/camera-plugin)
  # Below the summary line; CPack indents it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The camera plug-in lets a photo application list, show, import and delete\n"
    "the pictures on a camera. It comes with a camera module for real cameras\n"
    "through libgphoto2 (the default), a simulated camera that serves a folder\n"
    "of JPEG files, the headers and CMake and pkg-config files for host\n"
    "developers, and camhost, a command-line host.")
  string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
endif()
include(CPack)
