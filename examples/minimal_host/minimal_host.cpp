// minimal_host [PLUGIN [MODULE]]: loads the camera plug-in, opens the camera and lists its
// pictures, one a line: position, identifier, name.
//
// PLUGIN (when not empty) defaults to the plug-in this program was built against. The plug-in loads
// the camera module "e300.dll" from beside itself; a MODULE loaded first by its path is used
// instead, since the plug-in's load of that name finds the module already loaded.
#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>

#include "account_service.h"

#ifndef CAMERA_PLUGIN_PATH
#define CAMERA_PLUGIN_PATH "camera_plugin.so"
#endif

namespace {

struct LibraryCloser {
  void operator()(void* library) const { dlclose(library); }
};
using LibraryHandle = std::unique_ptr<void, LibraryCloser>;

// The plug-in's objects go back through DeleteHostObject, as the interfaces ask.
struct HostObjectDeleter {
  template <typename T>
  void operator()(T* object) const {
    DeleteHostObject(object);
  }
};

// The host interfaces return texts into the caller's buffer.
template <typename Read>
std::string Text(Read read) {
  char buffer[512] = {};
  read(buffer, static_cast<int>(sizeof buffer));
  return buffer;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "minimal_host: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* pluginPath = argc > 1 && argv[1][0] != 0 ? argv[1] : CAMERA_PLUGIN_PATH;
  // The module stays loaded until the process ends: its threads may outlive the plug-in's calls.
  if (argc > 2 && dlopen(argv[2], RTLD_NOW | RTLD_NODELETE) == nullptr) return Fail(dlerror());

  LibraryHandle plugin(dlopen(pluginPath, RTLD_NOW | RTLD_LOCAL));
  if (!plugin) return Fail(dlerror());
  auto create = reinterpret_cast<ExtCreateAccountServiceFunction>(
      dlsym(plugin.get(), kCreateAccountServiceExport));
  if (create == nullptr) return Fail(std::string(pluginPath) + " is not the camera plug-in");

  // Declared after the library, so they go before it is closed.
  std::unique_ptr<AccountService, HostObjectDeleter> service(create("0,0"));
  if (!service) return Fail("the plug-in gave no account service");
  std::unique_ptr<Account, HostObjectDeleter> account(service->CreateAccount(0));
  if (!account) return Fail("no camera");

  const int count = account->GetItemCount();
  for (int index = 0; index < count; ++index) {
    const std::string id =
        Text([&](char* buffer, int size) { return account->GetItemId(buffer, size, index); });
    AccountItem* item = account->GetItemAt(index);  // owned by the account
    const std::string name =
        item ? Text([&](char* buffer, int size) { return item->GetName(buffer, size); }) : "";
    std::printf("%d\t%s\t%s\n", index + 1, id.c_str(), name.c_str());
  }
  std::printf("%d pictures\n", count);
  return 0;
}
