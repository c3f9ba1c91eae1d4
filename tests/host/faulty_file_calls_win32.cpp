// Which Windows calls of the OS layer fail, and how: every call that touches a file or a folder,
// with the error the system gives when a disk or a removable drive goes wrong.
#include "host/faulty_file_calls_common.h"

namespace camhost_test::faulty {

CallFault FaultOf(native::CallIndex call) {
  using C = native::CallIndex;
  using K = FaultKind;
  switch (call) {
    case C::kCreateFileA:
    case C::kFindFirstFileA:
      return {K::kBefore, ERROR_ACCESS_DENIED, -1};  // INVALID_HANDLE_VALUE
    case C::kGetFileAttributesA:
      return {K::kBefore, ERROR_ACCESS_DENIED, -1};  // INVALID_FILE_ATTRIBUTES
    case C::kWriteFile:
      return {K::kBefore, ERROR_WRITE_FAULT, 0};
    case C::kReadFile:
      return {K::kBefore, ERROR_READ_FAULT, 0};
    case C::kFlushFileBuffers:
      return {K::kBefore, ERROR_WRITE_FAULT, 0};
    case C::kDeleteFileA:
    case C::kCreateDirectoryA:
    case C::kRemoveDirectoryA:
    case C::kFindNextFileA:
    case C::kCreateHardLinkA:
    case C::kMoveFileExA:
    case C::kGetFileInformationByHandle:
    case C::kInitializeAcl:
      return {K::kBefore, ERROR_ACCESS_DENIED, 0};
    case C::kSetNamedSecurityInfoA:
    case C::kGetSecurityInfo:
      return {K::kResult, ERROR_ACCESS_DENIED};
    case C::kCloseHandle:
    case C::kFindClose:
      return {K::kAfter, ERROR_INVALID_HANDLE, 0};
    default:
      return {};
  }
}

// FAT and exFAT have no hard links; a rename never replaces here unless asked to.
long LackedOn(Drive drive, native::CallIndex call) {
  if (drive != Drive::kDisk && call == native::CallIndex::kCreateHardLinkA) {
    return ERROR_INVALID_FUNCTION;
  }
  return 0;
}

}  // namespace camhost_test::faulty

namespace camhost_test {

std::vector<Drive> DrivesOfThisSystem() { return {Drive::kDisk, Drive::kWithoutLinks}; }

std::vector<std::string> FileStepCalls(Drive drive) {
  if (drive == Drive::kDisk) return {"CreateHardLinkA", "MoveFileExA", "FlushFileBuffers"};
  return {"ReadFile", "WriteFile", "MoveFileExA", "FlushFileBuffers"};
}

}  // namespace camhost_test

namespace camhost_test::faulty {

void SetNativeError(long error) { ::SetLastError(static_cast<DWORD>(error)); }

void LoseUnflushedData(native::CallIndex call, const void* file) {
  if (call != native::CallIndex::kFlushFileBuffers) return;
  // Past the table: the loss is the test's doing, not a call of the code under test.
  HANDLE handle = const_cast<void*>(file);
  LARGE_INTEGER start{};
  if (::GetFileType(handle) == FILE_TYPE_DISK &&
      ::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) {
    ::SetEndOfFile(handle);
  }
}

}  // namespace camhost_test::faulty
