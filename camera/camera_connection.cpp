#include "camera/camera_connection.h"

#include <cstring>
#include <new>

#include "camera/camera_lock_name.h"
#include "camera/module_commands.h"

namespace camera {

namespace {

// The first of a module's NUL-terminated names, the source the connection opens; copied, since the
// module may rebuild its lists on a later command.
std::string FirstName(Word list) {
  if (list == 0) return {};
  const char* name = reinterpret_cast<const char*>(list);
  size_t length = 0;
  while (length < kCameraNameLimit && name[length] != '\0') ++length;
  return std::string(name, length);
}

}  // namespace

CameraConnection* CameraConnection::Create(uint32_t lockTimeoutMilliseconds,
                                           uint32_t silenceLimitMilliseconds,
                                           uint32_t transferStallMilliseconds) {
  return new (std::nothrow) CameraConnection(lockTimeoutMilliseconds, silenceLimitMilliseconds,
                                             transferStallMilliseconds);
}

CameraConnection::CameraConnection(uint32_t lockTimeoutMilliseconds,
                                   uint32_t silenceLimitMilliseconds,
                                   uint32_t transferStallMilliseconds)
    : lockTimeoutMilliseconds_(lockTimeoutMilliseconds),
      silenceLimitMilliseconds_(silenceLimitMilliseconds),
      transferStallMilliseconds_(transferStallMilliseconds) {}

void CameraConnection::Open() {
  try {
    open_ = OpenSteps();
  } catch (...) {
    open_ = false;
  }
  // Outside the handler: the exception may come from the module, whose library this unloads.
  if (!open_) CloseModule();
}

bool CameraConnection::OpenSteps() {
  const std::string lockName = CameraMutexName();
  platform::OpenMutexResult opened = platform::OpenNamedMutex(lockName.c_str());
  if (!opened.ok()) opened = platform::CreateNamedMutex(lockName.c_str());
  // Without the lock the connection still opens; every Lock then fails.
  if (opened.ok()) mutex_ = std::move(opened).value();

  platform::Result<platform::Library, platform::LibraryError> loaded =
      platform::LoadLibraryBesideThisBinary(kModuleLibraryName);
  if (!loaded.ok()) return false;
  library_ = std::move(loaded).value();

  const platform::Result<void*, platform::LibraryError> found =
      platform::FindLibrarySymbol(library_.get(), kModuleEntryName);
  if (!found.ok() || *found == nullptr) return false;
  entry_ = reinterpret_cast<ModuleEntryFunction>(*found);

  OpenParams params{};
  params.eventCallback = &IgnoreModuleEvent;
  params.eventWord = 0;
  module_ = reinterpret_cast<ModuleObject*>(
      entry_(kCommandOpenModule, reinterpret_cast<Word>(&params), 0));
  // A module with no children has no camera to open: reading its first child ID would read past
  // what it listed.
  if (module_ == nullptr || module_->childIds == 0 || module_->count <= 0) return false;
  cameraName_ = FirstName(module_->list);
  int32_t childId = 0;
  std::memcpy(&childId, reinterpret_cast<const void*>(module_->childIds), sizeof childId);
  source_ = reinterpret_cast<ModuleObject*>(entry_(
      kCommandOpenSource, reinterpret_cast<Word>(module_), reinterpret_cast<Word>(&childId)));
  return true;
}

bool CameraConnection::OpenSourceAgain() {
  if (!open_ || entry_ == nullptr || module_ == nullptr || module_->childIds == 0 ||
      module_->count <= 0) {
    return false;
  }
  int32_t childId = 0;
  std::memcpy(&childId, reinterpret_cast<const void*>(module_->childIds), sizeof childId);
  auto* source = reinterpret_cast<ModuleObject*>(entry_(
      kCommandOpenSource, reinterpret_cast<Word>(module_), reinterpret_cast<Word>(&childId)));
  if (source == nullptr) return false;
  source_.store(source, std::memory_order_release);
  return true;
}

int CameraConnection::Lock() { return Acquire().locked ? 1 : 0; }

CameraConnection::LockResult CameraConnection::Acquire() {
  LockResult result;
  if (!open_ || source_ == nullptr || entry_ == nullptr || !mutex_) return result;
  const platform::WaitResult waited =
      platform::WaitForNamedMutex(mutex_.get(), lockTimeoutMilliseconds_);
  if (!waited.ok()) return result;
  result.locked = *waited == platform::WaitStatus::kSignalled;
  result.held = result.locked || *waited == platform::WaitStatus::kAbandoned;
  return result;
}

int CameraConnection::Unlock() {
  // Releasing a lock this thread does not hold fails harmlessly, as after a time-out.
  if (mutex_) static_cast<void>(platform::ReleaseNamedMutex(mutex_.get()));
  return 1;
}

int CameraConnection::AddRef() { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }

int CameraConnection::Release() {
  // The last holder's deletion must see every other holder's work on the connection.
  const int left = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left > 0) return left;
  CloseModule();
  mutex_.reset();
  delete this;
  return 0;
}

void CameraConnection::CloseModule() noexcept {
  open_ = false;
  if (entry_ != nullptr && module_ != nullptr) {
    try {
      entry_(kCommandCloseModule, reinterpret_cast<Word>(module_), 0);
    } catch (...) {
      // The module is going away either way.
    }
  }
  module_ = nullptr;
  source_ = nullptr;
  entry_ = nullptr;
  cameraName_.clear();
  library_.reset();
}

}  // namespace camera
