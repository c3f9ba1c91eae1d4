/*
 * Puts failing functions into the platform layer's system call table. The public functions only
 * install them; the fault shows when a later call goes through the table. The write fault counts
 * down in the variables below, and the create fault removes itself once used.
 */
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

// Result 0 with a zeroed status reads as an existing file.
int AlwaysThere(int, const char*, struct stat* status, int) {
  *status = {};
  return 0;
}

ssize_t FailingWrite(int fd, const void* data, size_t bytes) {
  // With n = 3 two writes pass and the third fails; later ones pass, as the counter is then below
  // zero.
  if (--writesUntilFailure == 0) {
    errno = writeError;
    return -1;
  }
  return platform::OriginalSystemCall<platform::SystemCall::kWrite>()(fd, data, bytes);
}

int TakingOpenAt(int directory, const char* path, int flags, mode_t mode) {
  auto openat = platform::OriginalSystemCall<platform::SystemCall::kOpenAt>();
  if ((flags & O_EXCL) != 0) {
    // Restored first, so the fault strikes once. The first openat makes the file, and the second,
    // with the same O_EXCL flags, then fails with EEXIST.
    platform::RestoreSystemCall<platform::SystemCall::kOpenAt>();
    platform::OriginalSystemCall<platform::SystemCall::kClose>()(
        openat(directory, path, flags, mode));
  }
  return openat(directory, path, flags, mode);
}

}  // namespace

void FailLibraryLoads() { platform::ReplaceSystemCall<platform::SystemCall::kDlopen>(&NoLibrary); }
void FailSymbolLookups() { platform::ReplaceSystemCall<platform::SystemCall::kDlsym>(&NoSymbol); }
void FailStatusQueries() {
  platform::ReplaceSystemCall<platform::SystemCall::kLstat>(&FailingLstat);
}
void MakeEveryNameTaken() {
  platform::ReplaceSystemCall<platform::SystemCall::kFstatAt>(&AlwaysThere);
}

void FailNthWrite(int n, bool diskFull) {
  writesUntilFailure = n;
  writeError = diskFull ? ENOSPC : EIO;
  platform::ReplaceSystemCall<platform::SystemCall::kWrite>(&FailingWrite);
}

void TakeNameBeforeNextCreate() {
  platform::ReplaceSystemCall<platform::SystemCall::kOpenAt>(&TakingOpenAt);
}

bool HasPosixModes() { return true; }

}  // namespace testing_support
