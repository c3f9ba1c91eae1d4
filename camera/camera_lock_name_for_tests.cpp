// The test build's camera lock: the name the test run gives in CAMERA_TEST_LOCK_NAME, so that the
// programs of one run (the test, camhost, a second holder) meet there; without one a name of the
// tests' own, which is never the real lock's either.
#include <cstdlib>

#include "camera/camera_lock_name.h"
#include "camera_contract.h"

namespace camera {

std::string CameraMutexName() {
  const char* given = std::getenv(kTestLockNameVariable);
  if (given != nullptr && *given != '\0') return given;
  return std::string(kCameraLockName) + "_tests";
}

}  // namespace camera
