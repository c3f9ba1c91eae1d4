// The camera lock under a name of the test's own: the platform's shared-memory calls are redirected
// from the camera mutex's object to the object of another name, so that suites run from several
// build trees at once never share a lock, and a test may remove the object between cases. The
// test passes the name to the processes it starts in CAMERA_TEST_LOCK_NAME.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "camera/camera_connection.h"
#include "platform/named_mutex_posix.h"
#include "platform/system_calls.h"
#include "platform/system_calls_posix.h"

namespace faults {

inline constexpr char kLockNameVariable[] = "CAMERA_TEST_LOCK_NAME";

struct PrivateLock {
  std::string name;
  std::string object;
};

// The name the test uses; set once, before any redirection is installed.
inline PrivateLock& CurrentPrivateLock() {
  static PrivateLock lock;
  return lock;
}

// The object to use in place of the one named.
inline const char* RedirectedObject(const char* object) {
  static const std::string camera =
      platform::posix::SharedMemoryObjectName(camera::kCameraMutexName);
  const PrivateLock& lock = CurrentPrivateLock();
  return !lock.object.empty() && camera == object ? lock.object.c_str() : object;
}

inline int RedirectedShmOpen(const char* name, int flags, mode_t mode) {
  return platform::OriginalSystemCall<platform::posix::ShmOpenFunction>("shm_open")(
      RedirectedObject(name), flags, mode);
}

inline int RedirectedShmUnlink(const char* name) {
  return platform::OriginalSystemCall<platform::posix::ShmUnlinkFunction>("shm_unlink")(
      RedirectedObject(name));
}

// Chooses the name (or takes it from CAMERA_TEST_LOCK_NAME in a started process) and, unless the
// caller routes the calls itself, installs the redirection.
inline const PrivateLock& UsePrivateLock(bool install = true) {
  PrivateLock& lock = CurrentPrivateLock();
  const char* given = getenv(kLockNameVariable);
  lock.name = given != nullptr && *given != '\0'
                  ? std::string(given)
                  : std::string(camera::kCameraMutexName) + "_test_" + std::to_string(getpid());
  lock.object = platform::posix::SharedMemoryObjectName(lock.name.c_str());
  if (install) {
    platform::ReplaceSystemCall("shm_open", &RedirectedShmOpen);
    platform::ReplaceSystemCall("shm_unlink", &RedirectedShmUnlink);
  }
  return lock;
}

}  // namespace faults
