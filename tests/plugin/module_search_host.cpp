// module_search_host PLUGIN: a host that loads the plug-in by its full path with the system's
// plain load call, as any host application would, opens an account and prints "N pictures".
// Exit status 0 when the account opened, 1 when there was no camera, 2 when the plug-in would not
// load.
#ifdef _WIN32
// windows.h declares a function GlobalHandle, the name of a type of the host interfaces.
#define GlobalHandle WindowsGlobalHandleFunction
#include <windows.h>
#undef GlobalHandle
#else
#include <dlfcn.h>
#endif

#include <cstdio>

#include "account_service.h"

namespace {

void* CreationFunction(const char* pluginPath) {
#ifdef _WIN32
  HMODULE plugin = ::LoadLibraryA(pluginPath);
  if (plugin == nullptr) {
    std::printf("cannot load %s: error %lu\n", pluginPath, ::GetLastError());
    return nullptr;
  }
  return reinterpret_cast<void*>(::GetProcAddress(plugin, kCreateAccountServiceExport));
#else
  void* plugin = dlopen(pluginPath, RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    std::printf("cannot load %s: %s\n", pluginPath, dlerror());
    return nullptr;
  }
  return dlsym(plugin, kCreateAccountServiceExport);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // The plug-in stays loaded until the process ends.
  auto create = reinterpret_cast<ExtCreateAccountServiceFunction>(CreationFunction(argv[1]));
  if (create == nullptr) return 2;
  AccountService* service = create("0,0");
  if (service == nullptr) return 2;
  Account* account = service->CreateAccount(0);
  // No camera is not an empty card: the list cannot be read again.
  if (account == nullptr || (account->GetItemCount() == 0 && account->Refresh() != 0)) {
    std::printf("no camera\n");
    if (account != nullptr) DeleteHostObject(account);
    DeleteHostObject(service);
    return 1;
  }
  std::printf("%d pictures\n", account->GetItemCount());
  DeleteHostObject(account);
  DeleteHostObject(service);
  return 0;
}
