// The account service the host receives: hands out accounts and owns the camera connection.
#pragma once

#include <cstdint>
#include <mutex>

#include "account_service.h"
#include "camera/camera_connection.h"

namespace plugin {

class CameraAccountService : public AccountService {
public:
  // Both numbers of the host's creation text come here and are ignored.
  CameraAccountService(int first, int second,
                       uint32_t lockTimeoutMilliseconds = camera::kCameraLockWaitMilliseconds,
                       uint32_t silenceLimitMilliseconds = camera::kModuleSilenceLimitMilliseconds,
                       uint32_t transferStallMilliseconds = camera::kTransferStallMilliseconds);
  ~CameraAccountService();
  CameraAccountService(const CameraAccountService&) = delete;
  CameraAccountService& operator=(const CameraAccountService&) = delete;

  // A new, independent account with the camera's list read; null when it cannot be made.
  Account* CreateAccount(int argument) override;

  // The shared connection; null only when it cannot be allocated. The first call opens it, and so
  // does every later call that finds it not open: a camera plugged in after an account was made
  // shows in the next one, without restarting the host. Accounts made before keep the connection
  // they took, so no caller sees one change under it.
  camera::CameraConnection* GetConnection();

private:
  // GetConnection with a reference taken for the caller, which the new account keeps.
  camera::CameraConnection* TakeConnection();
  // GetConnection's work; the caller holds connectionLock_.
  camera::CameraConnection* CurrentConnection();

  uint32_t lockTimeoutMilliseconds_;
  uint32_t silenceLimitMilliseconds_;
  uint32_t transferStallMilliseconds_;
  // Hosts make accounts from several threads.
  std::mutex connectionLock_;
  camera::CameraConnection* connection_ = nullptr;
};

}  // namespace plugin
