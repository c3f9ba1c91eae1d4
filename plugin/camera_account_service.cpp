#include "plugin/camera_account_service.h"

#include <mutex>
#include <new>

#include "catalogue/camera_account.h"

namespace plugin {

CameraAccountService::CameraAccountService(int, int, uint32_t lockTimeoutMilliseconds,
                                           uint32_t silenceLimitMilliseconds,
                                           uint32_t transferStallMilliseconds)
    : lockTimeoutMilliseconds_(lockTimeoutMilliseconds),
      silenceLimitMilliseconds_(silenceLimitMilliseconds),
      transferStallMilliseconds_(transferStallMilliseconds) {}

CameraAccountService::~CameraAccountService() {
  if (connection_ != nullptr) connection_->Release();
}

Account* CameraAccountService::CreateAccount(int) {
  camera::CameraConnection* connection = TakeConnection();
  if (connection == nullptr) return nullptr;
  try {
    Account* account = new (std::nothrow) catalogue::CameraAccount(connection);
    if (account == nullptr) connection->Release();
    return account;
  } catch (...) {
    // The account gave its reference back.
    return nullptr;
  }
}

camera::CameraConnection* CameraAccountService::GetConnection() {
  std::lock_guard<std::mutex> guard(connectionLock_);
  return CurrentConnection();
}

camera::CameraConnection* CameraAccountService::TakeConnection() {
  std::lock_guard<std::mutex> guard(connectionLock_);
  camera::CameraConnection* connection = CurrentConnection();
  // Under the lock: another thread's call may otherwise drop the service's reference first.
  if (connection != nullptr) connection->AddRef();
  return connection;
}

camera::CameraConnection* CameraAccountService::CurrentConnection() {
  if (connection_ != nullptr && connection_->IsOpen()) return connection_;
  // A connection that never opened is of no use to anyone: its holders got no camera from it.
  camera::CameraConnection* created = camera::CameraConnection::Create(
      lockTimeoutMilliseconds_, silenceLimitMilliseconds_, transferStallMilliseconds_);
  if (created == nullptr) return connection_;
  created->Open();
  created->AddRef();
  if (connection_ != nullptr) connection_->Release();
  connection_ = created;
  return connection_;
}

}  // namespace plugin
