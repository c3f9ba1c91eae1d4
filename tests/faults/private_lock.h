// The camera lock under a name of the test's own: the platform's calls on the lock folder are
// redirected from the lock file of the test build's camera lock to the file of another name, so
// that these suites never share a lock with the tests that run beside them, and a test may remove
// the file between cases. The test passes the name to the processes it starts in
// CAMERA_TEST_PRIVATE_LOCK_NAME.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "camera/camera_connection.h"
#include "camera/camera_lock_name.h"
#include "platform/named_mutex_posix.h"
#include "platform/system_calls.h"
#include "platform/system_calls_posix.h"

namespace faults {

inline constexpr char kLockNameVariable[] = "CAMERA_TEST_PRIVATE_LOCK_NAME";

struct PrivateLock {
  std::string name;
  // The lock file's name in the lock folder, and its full path.
  std::string object;
  std::string path;
};

// The name the test uses; set once, before any redirection is installed.
inline PrivateLock& CurrentPrivateLock() {
  // Never destroyed: the plug-in's own exit-time clean-up still calls through the redirection.
  static PrivateLock* const lock = new PrivateLock;
  return *lock;
}

// The file to use in place of the one named.
inline const char* RedirectedObject(const char* object) {
  static const std::string* const camera =
      new std::string(platform::posix::LockFileName(camera::CameraMutexName().c_str()));
  const PrivateLock& lock = CurrentPrivateLock();
  return !lock.object.empty() && *camera == object ? lock.object.c_str() : object;
}

inline int RedirectedOpenAt(int directory, const char* name, int flags, mode_t mode) {
  return platform::OriginalSystemCall<platform::SystemCall::kOpenAt>()(
      directory, RedirectedObject(name), flags, mode);
}

inline int RedirectedUnlinkAt(int directory, const char* name, int flags) {
  return platform::OriginalSystemCall<platform::SystemCall::kUnlinkAt>()(
      directory, RedirectedObject(name), flags);
}

inline int RedirectedFstatAt(int directory, const char* name, struct stat* status, int flags) {
  return platform::OriginalSystemCall<platform::SystemCall::kFstatAt>()(
      directory, RedirectedObject(name), status, flags);
}

// Chooses the name (or takes it from CAMERA_TEST_PRIVATE_LOCK_NAME in a started process) and,
// unless the caller routes the calls itself, installs the redirection.
inline const PrivateLock& UsePrivateLock(bool install = true) {
  PrivateLock& lock = CurrentPrivateLock();
  const char* given = getenv(kLockNameVariable);
  lock.name = given != nullptr && *given != '\0'
                  ? std::string(given)
                  : std::string(camera::kCameraLockName) + "_test_" + std::to_string(getpid());
  lock.object = platform::posix::LockFileName(lock.name.c_str());
  lock.path = platform::posix::LockFolder() + "/" + lock.object;
  if (install) {
    platform::ReplaceSystemCall<platform::SystemCall::kOpenAt>(&RedirectedOpenAt);
    platform::ReplaceSystemCall<platform::SystemCall::kUnlinkAt>(&RedirectedUnlinkAt);
    platform::ReplaceSystemCall<platform::SystemCall::kFstatAt>(&RedirectedFstatAt);
  }
  return lock;
}

}  // namespace faults
