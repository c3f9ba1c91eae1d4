// Which POSIX calls of the OS layer fail, and how: every call that touches a file or a folder, with
// the error the system gives when a disk or a removable drive goes wrong.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/faulty_file_calls_common.h"

namespace camhost_test::faulty {

CallFault FaultOf(native::CallIndex call) {
  using C = native::CallIndex;
  using K = FaultKind;
  switch (call) {
    case C::kOpen:
    case C::kOpenAt:
    case C::kMkdir:
    case C::kMkdirAt:
    case C::kFstat:
    case C::kFstatAt:
    case C::kLstat:
    case C::kWrite:
    case C::kRead:
    case C::kUnlink:
    case C::kUnlinkAt:
    case C::kLink:
    case C::kRename:
    case C::kRenameat2:
    case C::kCopyFileRange:
    case C::kSendfile:
    case C::kFsync:
    case C::kFdatasync:
    case C::kSyncfs:
    case C::kChmod:
    case C::kFchmod:
    case C::kFtruncate:
      return {K::kBefore, EIO};
    case C::kClose:
    case C::kClosedir:
      return {K::kAfter, EIO};
    case C::kFlock:
      return {K::kBefore, ENOLCK};
    case C::kFdopendir:
      return {K::kBefore, ENOMEM, 0};
    case C::kReaddir:
      return {K::kBefore, EIO, 0};
    case C::kClockGettime:
      return {K::kBefore, EINVAL};
    default:
      return {};
  }
}

long LackedOn(Drive drive, native::CallIndex call) {
  if (drive == Drive::kDisk) return 0;
  // What FAT and exFAT answer to a hard link, and FUSE to RENAME_NOREPLACE.
  if (call == native::CallIndex::kLink) return EPERM;
  if (drive == Drive::kWithoutLinks) return 0;
  if (call == native::CallIndex::kRenameat2) return EINVAL;
  if (drive == Drive::kWithoutRenameOver && call == native::CallIndex::kRename) return EPERM;
  return 0;
}

}  // namespace camhost_test::faulty

namespace camhost_test {

std::vector<Drive> DrivesOfThisSystem() {
  return {Drive::kDisk, Drive::kWithoutLinks, Drive::kWithoutLinksOrExclusiveRename,
          Drive::kWithoutRenameOver};
}

std::vector<std::string> FileStepCalls(Drive drive) {
  switch (drive) {
    case Drive::kDisk:
      return {"link", "chmod", "syncfs", "renameat2", "fsync"};
    case Drive::kWithoutLinks:
      return {"copy_file_range", "syncfs", "renameat2", "fsync"};
    case Drive::kWithoutLinksOrExclusiveRename:
      return {"copy_file_range", "syncfs", "lstat", "rename", "fsync"};
    case Drive::kWithoutRenameOver:
      return {"copy_file_range", "syncfs", "lstat", "fsync", "unlink"};
  }
  return {};
}

}  // namespace camhost_test

namespace camhost_test::faulty {

void SetNativeError(long error) { errno = static_cast<int>(error); }

void LoseUnflushedData(native::CallIndex call, const void* file) {
  if (call != native::CallIndex::kFsync && call != native::CallIndex::kFdatasync) return;
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(file));
  struct stat status {};
  // Past the table: the loss is the test's doing, not a call of the code under test.
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    if (::ftruncate(fd, 0) != 0) return;
  }
}

}  // namespace camhost_test::faulty
