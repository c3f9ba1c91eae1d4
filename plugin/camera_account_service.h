// The account service the host receives: hands out accounts and owns the camera connection.
#pragma once

#include <cstdint>

#include "account_service.h"
#include "camera/camera_connection.h"

namespace plugin {

class CameraAccountService : public AccountService {
public:
  // Both numbers of the host's creation text come here and are ignored.
  CameraAccountService(int first, int second,
                       uint32_t lockTimeoutMilliseconds = camera::kCameraLockTimeoutMilliseconds,
                       uint32_t silenceLimitMilliseconds = camera::kModuleSilenceLimitMilliseconds);
  ~CameraAccountService();

  // A new, independent account with the camera's list read; null when it cannot be made.
  Account* CreateAccount(int argument) override;

  // The shared connection, opened on the first call; null only when it cannot be allocated.
  camera::CameraConnection* GetConnection();

  camera::CameraConnection* connection = nullptr;

private:
  uint32_t lockTimeoutMilliseconds_;
  uint32_t silenceLimitMilliseconds_;
};

}  // namespace plugin
