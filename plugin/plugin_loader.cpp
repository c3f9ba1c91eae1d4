// The DLL that hosts load where the plug-in's code needs a DLL of the compiler's beside it (the
// 32-bit Windows build, see plugin/CMakeLists.txt): it needs nothing but the system, loads the
// plug-in's code from its own folder by full path, so that Windows finds that code's unwinder
// beside it too, and hands on the one export.
#include <mutex>

#include "account_service.h"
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

extern "C" CAMERA_PLUGIN_API AccountService* ExtCreateAccountService(const char* text) {
  try {
    ExtCreateAccountServiceFunction create = PluginCodeCreation();
    return create != nullptr ? create(text) : nullptr;
  } catch (...) {
    return nullptr;
  }
}
