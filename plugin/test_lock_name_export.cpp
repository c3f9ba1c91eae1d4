// The plug-in's test build says which camera lock it takes, so that camhost, which takes the lock
// around its calls into the plug-in, takes the same one. The shipped plug-in has no such export.
#include <string>

#include "camera/camera_lock_name.h"
#include "host_types.h"

extern "C" CAMERA_PLUGIN_API const char* CameraPluginTestLockName() {
  static const std::string name = camera::CameraMutexName();
  return name.c_str();
}
