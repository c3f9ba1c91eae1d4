// dlopen and its family over LoadLibraryA and GetProcAddress, for tests that look at loaded
// libraries the POSIX way. Windows test builds only.
#pragma once

#include <string>

#include "platform/native_error.h"
#include "platform/system_calls_win32.h"

#define RTLD_LAZY 0x1
#define RTLD_NOW 0x2
#define RTLD_LOCAL 0x0
#define RTLD_GLOBAL 0x100
#define RTLD_NOLOAD 0x4

namespace dlfcn_compat {

inline std::string& LastError() {
  static thread_local std::string text;
  return text;
}

inline void* Failed(const char* what) {
  LastError() =
      std::string(what) + ": " + platform::NativeErrorMessage(static_cast<int>(::GetLastError()));
  return nullptr;
}

}  // namespace dlfcn_compat

// RTLD_NOLOAD only finds a library already loaded, and then takes a reference as dlopen does.
inline void* dlopen(const char* name, int flags) {
  if (name == nullptr) return ::GetModuleHandleA(nullptr);
  if ((flags & RTLD_NOLOAD) != 0) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExA(0, name, &module)) return dlfcn_compat::Failed(name);
    return module;
  }
  HMODULE module = ::LoadLibraryA(name);
  return module != nullptr ? module : dlfcn_compat::Failed(name);
}

inline void* dlsym(void* library, const char* name) {
  FARPROC address = ::GetProcAddress(static_cast<HMODULE>(library), name);
  if (address == nullptr) return dlfcn_compat::Failed(name);
  return reinterpret_cast<void*>(address);
}

inline int dlclose(void* library) { return ::FreeLibrary(static_cast<HMODULE>(library)) ? 0 : -1; }

inline char* dlerror() {
  static thread_local std::string reported;
  if (dlfcn_compat::LastError().empty()) return nullptr;
  reported.swap(dlfcn_compat::LastError());
  dlfcn_compat::LastError().clear();
  return reported.data();
}

struct Dl_info {
  const char* dli_fname;
  void* dli_fbase;
  const char* dli_sname;
  void* dli_saddr;
};

// The file of the module holding the address; symbol names are not looked up.
inline int dladdr(const void* address, Dl_info* info) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(address), &module)) {
    return 0;
  }
  static thread_local char file[MAX_PATH * 4];
  DWORD length = ::GetModuleFileNameA(module, file, sizeof file - 1);
  file[length] = '\0';
  *info = Dl_info{file, module, nullptr, nullptr};
  return 1;
}
