// The one live link to the camera module: loads it, opens the module and its camera source, owns
// the system-wide camera lock, and closes everything when the last holder lets go.
#pragma once

#include <cstdint>

#include "camera_module.h"
#include "platform/dynamic_library.h"
#include "platform/named_mutex.h"

namespace camera {

inline constexpr const char kCameraMutexName[] = "VORLAK_CameraAccessMutex";
inline constexpr uint32_t kCameraLockTimeoutMilliseconds = 90000;
// A module that sends no data and no completion for this long while the plug-in waits on it is
// taken for hung: the operation fails and the camera lock is let go.
inline constexpr uint32_t kModuleSilenceLimitMilliseconds = 90000;

class CameraConnection {
public:
  // Connections live on the heap and destroy themselves on the last Release; null when out of
  // memory. The lock wait is always kCameraLockTimeoutMilliseconds and the silence limit
  // kModuleSilenceLimitMilliseconds; tests pass shorter ones.
  static CameraConnection* Create(
      uint32_t lockTimeoutMilliseconds = kCameraLockTimeoutMilliseconds,
      uint32_t silenceLimitMilliseconds = kModuleSilenceLimitMilliseconds);

  CameraConnection(const CameraConnection&) = delete;
  CameraConnection& operator=(const CameraConnection&) = delete;

  // Runs once, right after creation. Leaves the connection closed when the mutex, the module
  // library, its entry or its camera source cannot be had; never throws.
  void Open();

  // 1 when the camera lock was obtained; 0 on a time-out, an abandoned or failed wait, and at once
  // on a connection that never opened (so no operation calls into a module that is not there).
  // Call Unlock afterwards in every case: after an abandoned wait that is what frees the lock.
  int Lock();
  int Unlock();

  struct LockResult {
    // Lock's result: the wait ended with the mutex signalled.
    bool locked = false;
    // The wait handed the mutex to this thread (signalled or abandoned), so one Unlock is owed.
    bool held = false;
  };
  LockResult Acquire();

  int AddRef();
  int Release();

  // Sends a command to the module. Errors the module raises pass through to the caller.
  Word Send(uint32_t command, Word object, Word data) const { return entry(command, object, data); }

  uint32_t silenceLimitMilliseconds() const { return silenceLimitMilliseconds_; }

  ModuleEntryFunction entry = nullptr;
  ModuleObject* module = nullptr;
  ModuleObject* source = nullptr;
  int32_t refCount = 0;
  int32_t isOpen = 0;
  platform::Library library;
  platform::NamedMutex mutex;

private:
  CameraConnection(uint32_t lockTimeoutMilliseconds, uint32_t silenceLimitMilliseconds);
  ~CameraConnection() = default;
  void Close() noexcept;

  uint32_t lockTimeoutMilliseconds_;
  uint32_t silenceLimitMilliseconds_;
};

// Holds the camera lock for one camera operation: Lock on construction, and on destruction Unlock
// whenever the wait handed the mutex over, whatever happened in between, including an abandoned
// wait that counts as a failed Lock. A wait that handed nothing over (a time-out, a connection
// that never opened) releases nothing: the calling thread may hold the lock itself already (a
// host that takes it around its calls), and that hold is not the operation's to let go.
class CameraLock {
public:
  explicit CameraLock(CameraConnection& connection) : connection_(connection) {
    const CameraConnection::LockResult result = connection.Acquire();
    locked_ = result.locked;
    held_ = result.held;
  }
  ~CameraLock() {
    if (held_) connection_.Unlock();
  }
  CameraLock(const CameraLock&) = delete;
  CameraLock& operator=(const CameraLock&) = delete;

  explicit operator bool() const { return locked_; }

private:
  CameraConnection& connection_;
  bool locked_ = false;
  bool held_ = false;
};

}  // namespace camera
