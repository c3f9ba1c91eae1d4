// The name of the camera lock that this build of the plug-in takes. The shipped plug-in takes
// kCameraLockName, one lock per user that nothing in the environment can move; the build the
// tests load (camera_lock_name_for_tests.cpp) takes a lock of the tests' own, so that a test run
// never waits for, nor breaks into, the camera session of a program the user is running.
#pragma once

#include <string>

namespace camera {

// Where the test build's name comes from.
inline constexpr char kTestLockNameVariable[] = "CAMERA_TEST_LOCK_NAME";

std::string CameraMutexName();

}  // namespace camera
