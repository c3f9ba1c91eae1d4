#include "camera/camera_connection.h"

#include <cstring>
#include <new>

#include "camera/module_callbacks.h"

namespace camera {

CameraConnection* CameraConnection::Create(uint32_t lockTimeoutMilliseconds,
                                           uint32_t silenceLimitMilliseconds) {
  return new (std::nothrow) CameraConnection(lockTimeoutMilliseconds, silenceLimitMilliseconds);
}

CameraConnection::CameraConnection(uint32_t lockTimeoutMilliseconds,
                                   uint32_t silenceLimitMilliseconds)
    : lockTimeoutMilliseconds_(lockTimeoutMilliseconds),
      silenceLimitMilliseconds_(silenceLimitMilliseconds) {}

void CameraConnection::Open() {
  refCount = 0;
  isOpen = 0;
  try {
    platform::OpenMutexResult opened = platform::OpenNamedMutex(kCameraMutexName);
    if (!opened.mutex) opened = platform::CreateNamedMutex(kCameraMutexName);
    mutex = std::move(opened.mutex);

    platform::LoadLibraryResult loaded = platform::LoadDynamicLibrary(kModuleLibraryName);
    if (!loaded.library) return;
    library = std::move(loaded.library);

    platform::FindSymbolResult found = platform::FindLibrarySymbol(library.get(), kModuleEntryName);
    if (found.address == nullptr) return;
    entry = reinterpret_cast<ModuleEntryFunction>(found.address);

    OpenParams params{};
    params.eventCallback = &IgnoreModuleEvent;
    params.eventWord = 0;
    module = reinterpret_cast<ModuleObject*>(
        entry(kCommandOpenModule, reinterpret_cast<Word>(&params), 0));
    // A module with no children has no camera to open: reading its first child ID would read
    // past what it listed.
    if (module == nullptr || module->childIds == 0 || module->count <= 0) return;
    int32_t childId = 0;
    std::memcpy(&childId, reinterpret_cast<const void*>(module->childIds), sizeof childId);
    source = reinterpret_cast<ModuleObject*>(entry(
        kCommandOpenSource, reinterpret_cast<Word>(module), reinterpret_cast<Word>(&childId)));
    isOpen = 1;
  } catch (...) {
    isOpen = 0;
  }
}

int CameraConnection::Lock() { return Acquire().locked ? 1 : 0; }

CameraConnection::LockResult CameraConnection::Acquire() {
  LockResult result;
  if (isOpen == 0 || source == nullptr || entry == nullptr || !mutex) return result;
  platform::WaitResult waited = platform::WaitForNamedMutex(mutex.get(), lockTimeoutMilliseconds_);
  result.locked = waited.status == platform::WaitStatus::kSignalled;
  result.held = result.locked || waited.status == platform::WaitStatus::kAbandoned;
  return result;
}

int CameraConnection::Unlock() {
  // Releasing a lock this thread does not hold fails harmlessly, as after a time-out.
  if (mutex) platform::ReleaseNamedMutex(mutex.get());
  return 1;
}

int CameraConnection::AddRef() { return ++refCount; }

int CameraConnection::Release() {
  if (--refCount > 0) return refCount;
  Close();
  delete this;
  return 0;
}

void CameraConnection::Close() noexcept {
  if (entry != nullptr && module != nullptr) {
    try {
      entry(kCommandCloseModule, reinterpret_cast<Word>(module), 0);
    } catch (...) {
      // The module is going away either way.
    }
  }
  module = nullptr;
  source = nullptr;
  entry = nullptr;
  library.reset();
  mutex.reset();
}

}  // namespace camera
