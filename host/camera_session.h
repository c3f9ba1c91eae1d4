// One use of a camera through the plug-in: the chosen camera module loaded first, then the plug-in,
// its account service and one account, torn down in the reverse order.
#pragma once

#include <memory>
#include <string>

#include "account.h"
#include "account_service.h"
#include "host/host_os.h"

namespace host {

// Camera operations get one more try: when a program ends while it holds the camera, the next
// attempt to take the camera lock, whoever makes it, fails once (the lock comes back abandoned).
inline constexpr int kCameraAttempts = 2;

// Reads the camera's list again, with the same second try; false when it cannot be read.
bool RefreshList(Account& account);

struct CameraChoice {
  std::string camera = "sim";  // "sim", "gphoto2" or the path of a module file
  std::string cardFolder;      // simulated camera only; empty: $SIMCAM_CARD, else the sample card
  std::string pluginPath;      // empty: the plug-in built beside camhost
};

struct OpenFailure {
  std::string message;
  bool usage = false;  // the arguments were wrong, not the system
};

class CameraSession {
public:
  static std::unique_ptr<CameraSession> Open(const CameraChoice& choice, OpenFailure& failure);
  ~CameraSession();
  CameraSession(const CameraSession&) = delete;
  CameraSession& operator=(const CameraSession&) = delete;

  Account& account() { return *account_; }
  // Which camera this is, for messages: "simulated camera, card /path" or the module path.
  const std::string& description() const { return description_; }
  // The sample card's folder when that is what the camera serves, else empty.
  const std::string& sampleCard() const { return sampleCard_; }

private:
  CameraSession() = default;

  template <typename T>
  struct HostDeleter {
    void operator()(T* object) const { DeleteHostObject(object); }
  };

  // Members go in reverse: the account, the service, the plug-in, and the module last, since the
  // plug-in's own reference to the module must be dropped before the module can go.
  std::unique_ptr<Library> module_;
  std::unique_ptr<Library> plugin_;
  std::unique_ptr<AccountService, HostDeleter<AccountService>> service_;
  std::unique_ptr<Account, HostDeleter<Account>> account_;
  std::string description_;
  std::string sampleCard_;
};

}  // namespace host
