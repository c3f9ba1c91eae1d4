#include "plugin/camera_account_service.h"

#include <mutex>

#include "catalogue/camera_account.h"

namespace plugin {

CameraAccountService::CameraAccountService(int, int, uint32_t lockTimeoutMilliseconds,
                                           uint32_t silenceLimitMilliseconds)
    : lockTimeoutMilliseconds_(lockTimeoutMilliseconds),
      silenceLimitMilliseconds_(silenceLimitMilliseconds) {}

CameraAccountService::~CameraAccountService() {
  if (connection_ != nullptr) connection_->Release();
}

Account* CameraAccountService::CreateAccount(int argument) {
  try {
    return new catalogue::CameraAccount(this, argument);
  } catch (...) {
    return nullptr;
  }
}

camera::CameraConnection* CameraAccountService::GetConnection() {
  std::lock_guard<std::mutex> guard(connectionLock_);
  if (connection_ != nullptr && connection_->IsOpen()) return connection_;
  // A connection that never opened is of no use to anyone: its holders got no camera from it.
  camera::CameraConnection* created =
      camera::CameraConnection::Create(lockTimeoutMilliseconds_, silenceLimitMilliseconds_);
  if (created == nullptr) return connection_;
  created->Open();
  created->AddRef();
  if (connection_ != nullptr) connection_->Release();
  connection_ = created;
  return connection_;
}

}  // namespace plugin
