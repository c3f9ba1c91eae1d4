#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "modules/simcam/session_lock.h"

namespace simcam {

std::string SessionLockPath() {
  const char* path = std::getenv("SIMCAM_SESSION_FILE");
  if (path != nullptr && *path != '\0') return path;
  return "/tmp/simcam-sessions." + std::to_string(getuid());
}

SessionLock::~SessionLock() { Close(); }

void SessionLock::Close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  held_ = false;
}

bool SessionLock::Acquire() {
  if (held_ && owner_ == getpid()) return true;
  std::string path = SessionLockPath();
  // A forked child shares the parent's open file, and with it the parent's lock: it needs its own.
  // Closing its copy leaves the parent's lock in place.
  if (handle_ < 0 || path != path_ || owner_ != getpid()) {
    Close();
    handle_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    path_ = std::move(path);
    owner_ = getpid();
    if (handle_ < 0) return true;
  }
  int result;
  do {
    result = ::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    held_ = true;
    return true;
  }
  return errno != EWOULDBLOCK;
}

void SessionLock::Release() {
  if (!held_) return;
  held_ = false;
  if (handle_ >= 0 && owner_ == getpid()) ::flock(static_cast<int>(handle_), LOCK_UN);
}

void SessionLock::RecordOverlap(uint32_t command) {
  const std::string path = (path_.empty() ? SessionLockPath() : path_) + ".overlaps";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  char line[64];
  int length = std::snprintf(line, sizeof line, "pid %ld command 0x%08x\n",
                             static_cast<long>(getpid()), static_cast<unsigned>(command));
  // One write with O_APPEND keeps lines from several processes whole.
  if (length > 0) {
    [[maybe_unused]] ssize_t written = ::write(fd, line, static_cast<size_t>(length));
  }
  ::close(fd);
}

}  // namespace simcam
