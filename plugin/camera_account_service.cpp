#include "plugin/camera_account_service.h"

#include "catalogue/camera_account.h"

namespace plugin {

CameraAccountService::CameraAccountService(int, int, uint32_t lockTimeoutMilliseconds,
                                           uint32_t silenceLimitMilliseconds)
    : lockTimeoutMilliseconds_(lockTimeoutMilliseconds),
      silenceLimitMilliseconds_(silenceLimitMilliseconds) {}

CameraAccountService::~CameraAccountService() {
  if (connection != nullptr) connection->Release();
}

Account* CameraAccountService::CreateAccount(int argument) {
  try {
    return new catalogue::CameraAccount(this, argument);
  } catch (...) {
    return nullptr;
  }
}

camera::CameraConnection* CameraAccountService::GetConnection() {
  if (connection == nullptr) {
    camera::CameraConnection* created =
        camera::CameraConnection::Create(lockTimeoutMilliseconds_, silenceLimitMilliseconds_);
    if (created == nullptr) return nullptr;
    created->Open();
    connection = created;
    connection->AddRef();
  }
  return connection;
}

}  // namespace plugin
