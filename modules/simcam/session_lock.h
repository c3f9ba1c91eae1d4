// A lock file that one process at a time holds while it is in a camera session, so that sessions
// of two processes that overlap are seen. The file is SIMCAM_SESSION_FILE or "sessions" in a
// folder of the user's own; every overlap found is also appended as a line to the file
// "<lock file>.overlaps", where a parent process can read what its children found. Neither file is
// opened through a link, and one that is not the user's regular file is not used.
#pragma once

#include <cstdint>
#include <string>

namespace simcam {

class SessionLock {
public:
  SessionLock() = default;
  ~SessionLock();
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

  // True when this process holds the lock now, false when another process does. A lock file that
  // cannot be opened counts as held: there is nothing to compare with.
  bool Acquire();
  void Release();
  bool held() const { return held_; }
  // Appends a line naming this process and the command to the overlaps file.
  void RecordOverlap(uint32_t command);

private:
  void Close();

  std::string path_;
  intptr_t handle_ = -1;
  long owner_ = 0;  // the process that opened handle_: a forked child opens its own
  bool held_ = false;
};

// The lock file's path: SIMCAM_SESSION_FILE, else a default shared by the user's processes, on
// POSIX systems in the 0700 folder $TMPDIR/simcam-<uid> (or /tmp/...). Empty when that folder is
// not the user's alone: then there is no lock file, and nothing to compare with.
std::string SessionLockPath();

}  // namespace simcam
