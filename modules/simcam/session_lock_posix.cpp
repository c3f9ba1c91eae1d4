#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "modules/simcam/session_lock.h"

namespace simcam {

namespace {

// The user's own folder for the files, made 0700 if missing. One that is a link, is not a folder,
// belongs to someone else or lets others in was put there by someone else: it is not used.
std::string PrivateFolder() {
  const char* base = std::getenv("TMPDIR");
  const std::string folder = std::string(base != nullptr && *base == '/' ? base : "/tmp") +
                             "/simcam-" + std::to_string(geteuid());
  // Checked once per place: every camera session asks for it. The files in it are still opened
  // without following links and checked each time.
  static std::string checked;
  if (folder == checked) return folder;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat status;
  if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
    return {};
  }
  checked = folder;
  return folder;
}

// Opens the file, made if missing, never through a link and never blocking on a FIFO; only a
// regular file of this user's is kept.
int OpenOwnFile(const std::string& path, int access) {
  int fd = ::open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Another process made it first.
    if (fd < 0 && errno == EEXIST)
      fd = ::open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }
  if (fd < 0) return -1;
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string SessionLockPath() {
  const char* path = std::getenv("SIMCAM_SESSION_FILE");
  if (path != nullptr && *path != '\0') return path;
  const std::string folder = PrivateFolder();
  return folder.empty() ? std::string() : folder + "/sessions";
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
    handle_ = path.empty() ? -1 : OpenOwnFile(path, O_RDWR);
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
  const std::string lock = path_.empty() ? SessionLockPath() : path_;
  if (lock.empty()) return;
  const int fd = OpenOwnFile(lock + ".overlaps", O_WRONLY | O_APPEND);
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
