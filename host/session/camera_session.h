// One use of a camera through the plug-in: the chosen camera module loaded first, then the plug-in,
// its account service and one account, torn down in the reverse order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "account.h"
#include "account_service.h"
#include "camera_contract.h"
#include "host/os/host_os.h"
#include "platform/named_mutex.h"

namespace host {

// camhost takes the camera lock every program using the camera takes, camera::kCameraLockName,
// and waits for it as long as the plug-in does, camera::kCameraLockWaitMilliseconds.

// What the plug-in's test build exports to say which lock it takes instead; the shipped plug-in
// has no such export.
inline constexpr char kTestLockNameExport[] = "CameraPluginTestLockName";
// Overrides the wait, in milliseconds, for tests.
inline constexpr char kCameraWaitVariable[] = "CAMHOST_CAMERA_WAIT_MS";
// How long camhost waits quietly before it says that it is waiting.
inline constexpr uint32_t kQuietWaitMilliseconds = 1000;

// camhost's turn with the camera: the camera lock, held by this thread for one plug-in call. The
// lock is recursive for its owner, so the plug-in's own taking of it succeeds at once; camhost so
// knows whether it waited, gave up, or took over the lock of a program that died holding it.
class CameraTurn {
public:
  CameraTurn(platform::NamedMutexHandle* mutex, std::string error)
      : mutex_(mutex), error_(std::move(error)) {}
  ~CameraTurn();
  CameraTurn(CameraTurn&& other) noexcept
      : mutex_(std::exchange(other.mutex_, nullptr)), error_(std::move(other.error_)) {}
  CameraTurn& operator=(CameraTurn&&) = delete;

  explicit operator bool() const { return mutex_ != nullptr; }
  // Why there is no turn: the camera busy, the wait interrupted, the lock unusable.
  const std::string& error() const { return error_; }

private:
  platform::NamedMutexHandle* mutex_;  // held; null when not taken
  std::string error_;
};

struct CameraChoice {
  // "sim", "gphoto2" or the path of a module file; empty: this camhost's default (ChosenCamera).
  std::string camera;
  std::string cardFolder;  // simulated camera only; empty: $SIMCAM_CARD, else the sample card
  std::string pluginPath;  // empty: the plug-in built beside camhost
};

struct OpenFailure {
  std::string message;
  bool usage = false;     // the arguments were wrong, not the system
  bool noCamera = false;  // everything loaded, but no camera answered: one may be plugged in yet
  // A module for real cameras found none: the user has a cable, a mode or a program to check.
  bool noRealCamera = false;
};

// The camera module a choice names. Without one, a card named (--card, SIMCAM_CARD) is the
// simulated camera's; else an installed camhost uses real cameras where its build has the
// libgphoto2 module, and the build tree's camhost the simulated camera, as its tests and the
// main job do.
std::string ChosenCamera(const CameraChoice& choice);

class CameraSession {
public:
  static std::unique_ptr<CameraSession> Open(const CameraChoice& choice, OpenFailure& failure);
  ~CameraSession();
  CameraSession(const CameraSession&) = delete;
  CameraSession& operator=(const CameraSession&) = delete;

  Account& account() { return *account_; }
  // Waits for the camera lock (saying so after a second), and holds it until the turn goes.
  CameraTurn TakeTurn();
  // Reads the camera's list again in a turn of its own; false with error set when it cannot.
  bool Refresh(std::string& error);
  // Why this thread's last thumbnail or image transfer through the plug-in failed, asked right
  // after it; kFailed from a plug-in that does not say.
  camera::TransferFailure LastTransferFailure() const;
  // The camera by the model its module names ("Nikon DSC D750"), or by the module's path when
  // it names none.
  const std::string& cameraName() const { return cameraName_; }
  // Which camera this is, for messages: its name, and the card a simulated camera serves
  // ("Simulated camera, card /path").
  const std::string& description() const { return description_; }
  // The sample card's folder when that is what the camera serves, else empty.
  const std::string& sampleCard() const { return sampleCard_; }
  // The folder on this machine that the camera serves as its card (the simulated camera's card, a
  // libgphoto2 folder port), else empty.
  const std::string& cardFolder() const { return cardFolder_; }
  // The folders the chosen camera may serve as its card, told before it is opened: a module named
  // by its path may be either kind.
  static std::vector<std::string> CardFoldersFor(const CameraChoice& choice);

private:
  CameraSession() = default;
  // The steps of Open, in order; each false with failure set.
  bool LoadModule(const CameraChoice& choice, const std::string& modulePath, OpenFailure& failure);
  bool ChooseCard(const CameraChoice& choice, const std::string& modulePath, OpenFailure& failure);
  bool LoadPlugin(const CameraChoice& choice, OpenFailure& failure);
  bool OpenCameraLock(OpenFailure& failure);
  bool OpenAccount(OpenFailure& failure);
  // The camera's name and description, from what its module names it, once it is open.
  void NameCamera(const std::string& modulePath);

  template <typename T>
  struct HostDeleter {
    void operator()(T* object) const { DeleteHostObject(object); }
  };

  // Members go in reverse: the account, the service, the plug-in, and the module last, since the
  // plug-in's own reference to the module must be dropped before the module can go.
  platform::NamedMutex cameraLock_;
  uint32_t waitMilliseconds_ = camera::kCameraLockWaitMilliseconds;
  std::unique_ptr<Library> module_;
  std::unique_ptr<Library> plugin_;
  camera::TransferFailureFunction transferFailure_ = nullptr;
  std::unique_ptr<AccountService, HostDeleter<AccountService>> service_;
  std::unique_ptr<Account, HostDeleter<Account>> account_;
  std::string cameraName_;
  std::string description_;
  std::string sampleCard_;
  std::string cardFolder_;
  bool realCamera_ = false;  // a module other than the simulated camera's
};

}  // namespace host
