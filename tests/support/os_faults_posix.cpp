#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system_calls.h"
#include "support/os_faults.h"

namespace testing_support {

namespace {

int writesUntilFailure = 0;
int writeError = 0;

void* NoLibrary(const char*, int) { return nullptr; }
void* NoSymbol(void*, const char*) { return nullptr; }

int FailingLstat(const char*, struct stat*) {
  errno = EIO;
  return -1;
}

int AlwaysThere(int, const char*, struct stat* status, int) {
  *status = {};
  return 0;
}

ssize_t FailingWrite(int fd, const void* data, size_t bytes) {
  if (--writesUntilFailure == 0) {
    errno = writeError;
    return -1;
  }
  return platform::OriginalSystemCall<ssize_t(int, const void*, size_t)>("write")(fd, data, bytes);
}

int TakingOpenAt(int directory, const char* path, int flags, mode_t mode) {
  auto openat = platform::OriginalSystemCall<int(int, const char*, int, mode_t)>("openat");
  if ((flags & O_EXCL) != 0) {
    platform::SetSystemCall("openat", nullptr);
    platform::OriginalSystemCall<int(int)>("close")(openat(directory, path, flags, mode));
  }
  return openat(directory, path, flags, mode);
}

}  // namespace

void FailLibraryLoads() { platform::ReplaceSystemCall("dlopen", &NoLibrary); }
void FailSymbolLookups() { platform::ReplaceSystemCall("dlsym", &NoSymbol); }
void FailStatusQueries() { platform::ReplaceSystemCall("lstat", &FailingLstat); }
void MakeEveryNameTaken() { platform::ReplaceSystemCall("fstatat", &AlwaysThere); }

void FailNthWrite(int n, bool diskFull) {
  writesUntilFailure = n;
  writeError = diskFull ? ENOSPC : EIO;
  platform::ReplaceSystemCall("write", &FailingWrite);
}

void TakeNameBeforeNextCreate() { platform::ReplaceSystemCall("openat", &TakingOpenAt); }

bool HasPosixModes() { return true; }

}  // namespace testing_support
