// The few POSIX calls the tests use for their own set-up (environment, folders, links, status),
// on the Windows C runtime and API, so that the same test sources build for Windows. Forced into
// every test program of the Windows build.
#pragma once

#ifdef __cplusplus

#include <direct.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <string>

extern "C" {
__declspec(dllimport) int __stdcall SetEnvironmentVariableA(const char* name, const char* value);
__declspec(dllimport) unsigned long __stdcall GetFileAttributesA(const char* path);
__declspec(dllimport) unsigned char __stdcall CreateSymbolicLinkA(const char* link,
                                                                  const char* target,
                                                                  unsigned long flags);
__declspec(dllimport) unsigned long __stdcall GetLastError(void);
}

namespace posix_compat {

constexpr unsigned long kInvalidAttributes = 0xFFFFFFFFul;
constexpr unsigned long kDirectoryAttribute = 0x10;
constexpr unsigned long kReparsePointAttribute = 0x400;
constexpr unsigned long kDirectoryLink = 0x1;
constexpr unsigned long kUnprivilegedLink = 0x2;
// The POSIX file type bits of a link, which the Windows runtime has no name for.
constexpr unsigned kLinkMode = 0xA000;

}  // namespace posix_compat

// _putenv changes the runtime's copy and the process environment together; an empty value, which
// _putenv would take for "remove", is set in the process environment only.
inline int setenv(const char* name, const char* value, int overwrite) {
  if (name == nullptr || *name == '\0' || value == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (!overwrite && std::getenv(name) != nullptr) return 0;
  if (*value == '\0') {
    _putenv((std::string(name) + "=").c_str());
    return SetEnvironmentVariableA(name, "") ? 0 : -1;
  }
  return _putenv((std::string(name) + "=" + value).c_str());
}

inline int unsetenv(const char* name) {
  if (name == nullptr || *name == '\0') {
    errno = EINVAL;
    return -1;
  }
  _putenv((std::string(name) + "=").c_str());
  SetEnvironmentVariableA(name, nullptr);
  return 0;
}

// Windows folders have no mode bits; access is the folder's security's business.
inline int mkdir(const char* path, unsigned) { return _mkdir(path); }

inline int symlink(const char* target, const char* link) {
  unsigned long attributes = GetFileAttributesA(target);
  unsigned long flags = posix_compat::kUnprivilegedLink;
  if (attributes != posix_compat::kInvalidAttributes &&
      (attributes & posix_compat::kDirectoryAttribute) != 0) {
    flags |= posix_compat::kDirectoryLink;
  }
  if (CreateSymbolicLinkA(link, target, flags)) return 0;
  errno = EACCES;
  return -1;
}

// The link itself, not what it points to: a reparse point reports the link type.
inline int lstat(const char* path, struct stat* status) {
  unsigned long attributes = GetFileAttributesA(path);
  if (attributes == posix_compat::kInvalidAttributes) {
    errno = ENOENT;
    return -1;
  }
  if ((attributes & posix_compat::kReparsePointAttribute) != 0) {
    *status = {};
    status->st_mode = posix_compat::kLinkMode;
    return 0;
  }
  return stat(path, status);
}

#endif
