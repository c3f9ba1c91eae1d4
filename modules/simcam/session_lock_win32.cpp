/*
 * Tells overlapping camera sessions apart by an exclusive lock on the first byte of a shared file.
 * Acquire opens the file and keeps the handle, which Release leaves open for the next session; a
 * changed path makes Acquire open anew. RecordOverlap reuses the path Acquire stored, but opens
 * and closes its own handle to the overlaps file for each line.
 */
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "modules/simcam/session_lock.h"

namespace simcam {

namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

std::string SessionLockPath() {
  const char* path = std::getenv("SIMCAM_SESSION_FILE");
  if (path != nullptr && *path != '\0') return path;
  char folder[MAX_PATH + 1] = {};
  DWORD length = GetTempPathA(sizeof folder, folder);
  // GetTempPathA returns 0 on failure and the size needed when the buffer is too small; both fall
  // back to the current folder. Its path ends in a backslash, so the name is appended directly.
  std::string base = length > 0 && length < sizeof folder ? std::string(folder, length) : ".\\";
  return base + "simcam-sessions";
}

SessionLock::~SessionLock() { Close(); }

void SessionLock::Close() {
  if (handle_ != -1) CloseHandle(AsHandle(handle_));
  handle_ = -1;
  held_ = false;
}

bool SessionLock::Acquire() {
  if (held_) return true;
  std::string path = SessionLockPath();
  if (handle_ == -1 || path != path_) {
    Close();
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    path_ = std::move(path);
    owner_ = static_cast<long>(GetCurrentProcessId());
    // handle_ stays -1 and held_ false, so Release does nothing and the next Acquire tries to open
    // the file again.
    if (file == INVALID_HANDLE_VALUE) return true;
    handle_ = reinterpret_cast<intptr_t>(file);
  }
  // The zeroed offset puts the lock on byte 0. Windows allows locking past the end of a file, so
  // an empty one will do.
  OVERLAPPED where = {};
  if (LockFileEx(AsHandle(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                 &where)) {
    held_ = true;
    return true;
  }
  // Only a lock violation means another holder; other errors give true with held_ still false.
  return GetLastError() != ERROR_LOCK_VIOLATION;
}

void SessionLock::Release() {
  if (!held_) return;
  held_ = false;
  OVERLAPPED where = {};
  // The range must match the one locked: one byte at offset 0.
  if (handle_ != -1) UnlockFileEx(AsHandle(handle_), 0, 1, 0, &where);
}

void SessionLock::RecordOverlap(uint32_t command) {
  const std::string path = (path_.empty() ? SessionLockPath() : path_) + ".overlaps";
  // Append access without general write access puts each write at the file's end, keeping earlier
  // lines.
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  char line[64];
  int length = std::snprintf(line, sizeof line, "pid %lu command 0x%08x\n",
                             static_cast<unsigned long>(GetCurrentProcessId()),
                             static_cast<unsigned>(command));
  DWORD written = 0;
  if (length > 0) WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);
}

}  // namespace simcam
