# Where an installed tree keeps each part, relative to its prefix. The tree is relocatable: camhost
# finds the plug-in from its own folder, the package files compute their prefix from their own.
#
# Linux: the plug-in and its modules in a folder of their own under lib/, each module in its own
# folder so that two e300.dll never meet. Windows: everything beside camhost.exe, where Windows
# looks for DLLs and where each DLL finds the unwinder DLL.
set(CAMERA_INSTALL_BINDIR bin)
set(CAMERA_INSTALL_INCLUDEDIR include/camera-plugin)
set(CAMERA_INSTALL_CMAKEDIR lib/cmake/CameraPlugin)
set(CAMERA_INSTALL_PKGCONFIGDIR lib/pkgconfig)
set(CAMERA_INSTALL_DOCDIR share/doc/camera-plugin)
# Where udev and the systemd user manager look under /usr (and, for the units, /usr/local).
set(CAMERA_INSTALL_UDEVRULESDIR lib/udev/rules.d)
set(CAMERA_INSTALL_USERUNITDIR lib/systemd/user)
if(WIN32)
  set(CAMERA_INSTALL_PLUGINDIR bin)
  set(CAMERA_INSTALL_SIMCAMDIR bin)
  set(CAMERA_INSTALL_GPHOTO2DIR bin)
else()
  set(CAMERA_INSTALL_PLUGINDIR lib/camera-plugin)
  set(CAMERA_INSTALL_SIMCAMDIR lib/camera-plugin/modules/simcam)
  set(CAMERA_INSTALL_GPHOTO2DIR lib/camera-plugin/modules/gphoto2)
endif()

# The same folders as camhost sees them from its own, for host/session/install_places.cpp.
foreach(part PLUGIN SIMCAM GPHOTO2)
  file(RELATIVE_PATH relative /prefix/${CAMERA_INSTALL_BINDIR} /prefix/${CAMERA_INSTALL_${part}DIR})
  if(relative STREQUAL "")
    set(relative .)
  endif()
  set(CAMERA_${part}_FROM_BINDIR ${relative})
endforeach()

# Windows: every DLL and camhost.exe carries a version resource with this project's version.
if(WIN32)
  enable_language(RC)
endif()
function(camera_version_resource target description file_name)
  if(NOT WIN32)
    return()
  endif()
  set(CAMERA_RC_DESCRIPTION "${description}")
  set(CAMERA_RC_FILE_NAME "${file_name}")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(CAMERA_RC_FILE_TYPE VFT_APP)
  else()
    set(CAMERA_RC_FILE_TYPE VFT_DLL)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
