// The one live link to the camera module: loads it, opens the module and its camera source, owns
// the system-wide camera lock, and closes everything when the last holder lets go.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "camera_contract.h"
#include "camera_module.h"
#include "platform/dynamic_library.h"
#include "platform/named_mutex.h"

namespace camera {

// The camera lock's name and wait, kCameraLockName and kCameraLockWaitMilliseconds, are every
// program's and come from camera_contract.h.

// A camera's name is cut to this many bytes: a model name is a few dozen, and the module's list
// has no length of its own to bound the read by.
inline constexpr size_t kCameraNameLimit = 255;

// A module that sends no data and no completion for this long while the plug-in waits on it is
// taken for hung: the operation fails and the camera lock is let go. A picture's transfer has the
// shorter kTransferStallMilliseconds (camera_contract.h): a card's import should not sit out
// a minute and a half per picture the camera hangs on.
inline constexpr uint32_t kModuleSilenceLimitMilliseconds = 90000;

class CameraConnection {
public:
  // Connections live on the heap and destroy themselves on the last Release; null when out of
  // memory. The plug-in uses the default lock wait and limits; tests pass shorter ones.
  static CameraConnection* Create(
      uint32_t lockTimeoutMilliseconds = kCameraLockWaitMilliseconds,
      uint32_t silenceLimitMilliseconds = kModuleSilenceLimitMilliseconds,
      uint32_t transferStallMilliseconds = kTransferStallMilliseconds);

  CameraConnection(const CameraConnection&) = delete;
  CameraConnection& operator=(const CameraConnection&) = delete;

  // Opens the mutex, the module library, its entry, the module and its first camera source, in
  // that order. Whatever it opened is closed again when a later step fails, so a connection that
  // did not open holds no module that a fresh connection would open a second time. Called once,
  // before the connection is shared; never throws.
  void Open();

  // Whether Open reached the camera source: only then does Lock call into the module.
  bool IsOpen() const { return open_; }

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

  // The count is atomic: hosts take and drop accounts from several threads, and the camera lock
  // serialises camera work, not the holders. Both return the count after the change.
  int AddRef();
  int Release();

  // Sends a command to the module. Errors the module raises pass through to the caller.
  Word Send(uint32_t command, Word object, Word data) const {
    return entry_(command, object, data);
  }

  // The camera's model as the module names its source when it opens ("Nikon DSC D750"); empty
  // when the module names none or the connection did not open.
  const std::string& CameraName() const { return cameraName_; }

  // The opened module and its camera source; null on a connection that is not open.
  ModuleObject* Module() const { return module_; }
  ModuleObject* Source() const { return source_.load(std::memory_order_acquire); }

  // Opens the camera source again, which is how a module is told to read the camera's card anew
  // rather than answer from what it read before. Under the camera lock. False when the module
  // gives no source (the camera is gone); errors the module raises pass through.
  bool OpenSourceAgain();

  uint32_t silenceLimitMilliseconds() const { return silenceLimitMilliseconds_; }
  uint32_t transferStallMilliseconds() const { return transferStallMilliseconds_; }

private:
  CameraConnection(uint32_t lockTimeoutMilliseconds, uint32_t silenceLimitMilliseconds,
                   uint32_t transferStallMilliseconds);
  ~CameraConnection() = default;
  // True when the camera source is open; throws what the module throws.
  bool OpenSteps();
  // Closes the module and unloads its library; the mutex stays, for Unlock calls still owed.
  void CloseModule() noexcept;

  // For the tests' view of what Open left behind.
  friend struct CameraConnectionProbe;

  ModuleEntryFunction entry_ = nullptr;
  ModuleObject* module_ = nullptr;
  // Atomic: a source opened again may replace it while another thread asks for the lock.
  std::atomic<ModuleObject*> source_{nullptr};
  std::atomic<int> refCount_{0};
  bool open_ = false;
  std::string cameraName_;
  platform::Library library_;
  platform::NamedMutex mutex_;
  uint32_t lockTimeoutMilliseconds_;
  uint32_t silenceLimitMilliseconds_;
  uint32_t transferStallMilliseconds_;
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
