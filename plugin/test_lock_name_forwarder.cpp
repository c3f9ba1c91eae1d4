// The test build of the loader hands on which camera lock the test build of the plug-in's code
// takes, so that camhost, which asks the DLL it loaded, takes the same one.
#include "host_types.h"
#include "platform/dynamic_library.h"

extern "C" CAMERA_PLUGIN_API const char* CameraPluginTestLockName() {
  using LockNameFunction = const char* (*)();
  // Kept loaded as long as this DLL: the name lives in the code's memory.
  static const platform::Result<platform::Library, platform::LibraryError> code =
      platform::LoadLibraryBesideThisBinary(CAMERA_PLUGIN_CODE_FILE_NAME);
  if (!code.ok()) return nullptr;
  const platform::Result<void*, platform::LibraryError> found =
      platform::FindLibrarySymbol(code->get(), "CameraPluginTestLockName");
  if (!found.ok() || *found == nullptr) return nullptr;
  return reinterpret_cast<LockNameFunction>(*found)();
}
