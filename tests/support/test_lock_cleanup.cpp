// Removes the test run's own lock file from the user's lock folder once every test is done: the
// tests take a lock of their own name (CAMERA_TEST_LOCK_NAME), whose file would otherwise stay
// beside the user's real one after the run. Only a lock no one holds is removed.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/named_mutex.h"
#include "platform/named_mutex_posix.h"

int main() {
  const char* name = std::getenv("CAMERA_TEST_LOCK_NAME");
  if (name == nullptr || *name == '\0') {
    std::fprintf(stderr, "test_lock_cleanup: CAMERA_TEST_LOCK_NAME is not set\n");
    return 1;
  }
  const std::string file =
      platform::posix::LockFolder() + "/" + platform::posix::LockFileName(name);
  if (access(file.c_str(), F_OK) != 0) return 0;  // no test of this run took the lock
  platform::OpenMutexResult opened = platform::OpenNamedMutex(name);
  if (!opened.ok()) return 0;
  platform::NamedMutex mutex = std::move(opened).value();
  platform::WaitResult waited = platform::WaitForNamedMutex(mutex.get(), 0);
  if (!waited.ok() || waited.value() == platform::WaitStatus::kTimedOut) {
    std::printf("test_lock_cleanup: %s is held; left in place\n", file.c_str());
    return 0;
  }
  // Unlinked while held, so no one can take the file between the check and the removal.
  if (unlink(file.c_str()) != 0 && errno != ENOENT) {
    std::fprintf(stderr, "test_lock_cleanup: %s: %s\n", file.c_str(), std::strerror(errno));
    return 1;
  }
  (void)platform::ReleaseNamedMutex(mutex.get());
  std::printf("test_lock_cleanup: removed %s\n", file.c_str());
  return 0;
}
