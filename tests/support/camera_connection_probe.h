// What a connection's Open left behind, for tests that check the parts a failed open keeps and
// the parts it gives back.
#pragma once

#include "camera/camera_connection.h"

namespace camera {

struct CameraConnectionProbe {
  static bool HasEntry(const CameraConnection& connection) { return connection.entry_ != nullptr; }
  static bool HasMutex(const CameraConnection& connection) {
    return static_cast<bool>(connection.mutex_);
  }
  static bool HasLibrary(const CameraConnection& connection) {
    return static_cast<bool>(connection.library_);
  }
};

}  // namespace camera
