// The DLL that hosts load where the plug-in's code needs a DLL of the compiler's beside it (the
// 32-bit Windows build, see plugin/CMakeLists.txt): it needs nothing but the system, loads the
// plug-in's code from its own folder by full path, so that Windows finds that code's unwinder
// beside it too, and hands on the exports.
#include <mutex>

#include "account_service.h"
#include "camera_contract.h"
#include "platform/dynamic_library.h"

namespace {

constexpr char kPluginCodeFileName[] = CAMERA_PLUGIN_CODE_FILE_NAME;

// Loaded on the first call and unloaded with this DLL, so that what the plug-in's code lets go of
// when it unloads (its download folder's mark) goes when the host unloads the plug-in.
struct PluginCode {
  std::mutex lock;
  platform::Library library;
  ExtCreateAccountServiceFunction create = nullptr;
};

// Null while the plug-in's code cannot be loaded; the next call tries again.
ExtCreateAccountServiceFunction PluginCodeCreation() {
  static PluginCode code;
  std::lock_guard<std::mutex> guard(code.lock);
  if (code.create != nullptr) return code.create;
  platform::Result<platform::Library, platform::LibraryError> loaded =
      platform::LoadLibraryBesideThisBinary(kPluginCodeFileName);
  if (!loaded.ok()) return nullptr;
  const platform::Result<void*, platform::LibraryError> found =
      platform::FindLibrarySymbol(loaded->get(), kCreateAccountServiceExport);
  if (!found.ok() || *found == nullptr) return nullptr;
  code.create = reinterpret_cast<ExtCreateAccountServiceFunction>(*found);
  code.library = std::move(loaded).value();
  return code.create;
}

}  // namespace

extern "C" CAMERA_PLUGIN_API int CameraPluginTransferFailure() {
  using FailureFunction = camera::TransferFailureFunction;
  // Kept loaded as long as this DLL, as the creation's load is.
  static const platform::Result<platform::Library, platform::LibraryError> code =
      platform::LoadLibraryBesideThisBinary(kPluginCodeFileName);
  static const FailureFunction failure = []() -> FailureFunction {
    if (!code.ok()) return nullptr;
    const platform::Result<void*, platform::LibraryError> found =
        platform::FindLibrarySymbol(code->get(), camera::kTransferFailureExport);
    if (!found.ok() || *found == nullptr) return nullptr;
    return reinterpret_cast<FailureFunction>(*found);
  }();
  return failure != nullptr ? failure() : static_cast<int>(camera::TransferFailure::kFailed);
}

extern "C" CAMERA_PLUGIN_API AccountService* ExtCreateAccountService(const char* text) {
  try {
    ExtCreateAccountServiceFunction create = PluginCodeCreation();
    return create != nullptr ? create(text) : nullptr;
  } catch (...) {
    return nullptr;
  }
}
