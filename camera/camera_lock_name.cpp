// The shipped plug-in's camera lock: the one name every program of the user shares.
#include "camera/camera_lock_name.h"

#include "camera_contract.h"

namespace camera {

std::string CameraMutexName() { return kCameraLockName; }

}  // namespace camera
