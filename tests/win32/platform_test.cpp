// The Windows platform layer against the real Win32 calls (under Wine in CI), and the call table
// that lets a test fail any of them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/dynamic_library.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/global_memory.h"
#include "platform/named_mutex.h"
#include "platform/native_error.h"
#include "platform/private_directory.h"
#include "platform/process_folder.h"
#include "platform/system_calls.h"
#include "platform/system_calls_win32.h"
#include "platform/temp_directory.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

using testing_support::ChildProcess;
using testing_support::TempFolder;

constexpr int kChildTimeoutMilliseconds = 30000;

// A mutex name of this test program's alone.
std::string UniqueName(const char* purpose) {
  // Named mutexes are visible to other processes, so the process ID keeps parallel runs apart and
  // the counter keeps apart the names within one run.
  static std::atomic<int> counter{0};
  return std::string("camera-test-") + purpose + "-" + std::to_string(::GetCurrentProcessId()) +
         "-" + std::to_string(counter++);
}

class SystemCallsTest : public ::testing::Test {
protected:
  // Replacements are shared by the whole process. Resetting here, and not at the end of a test
  // body, also covers tests that an ASSERT leaves early.
  void TearDown() override { platform::ResetSystemCalls(); }
};

// Whether ReplaceSystemCall<call> takes a replacement of that function type.
template <platform::SystemCall call, typename Function>
concept Replaceable = requires(Function* replacement) {
  platform::ReplaceSystemCall<call>(replacement);
};

typedef BOOL(WINAPI WriteFileLike)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
typedef BOOL(WINAPI CloseHandleLike)(HANDLE);

// The refused pairs matter as much as the accepted ones: a wrong signature must make the requires
// expression false, which works only if ReplaceSystemCall rejects it in its declaration and not
// inside its body.
static_assert(Replaceable<platform::SystemCall::kWriteFile, WriteFileLike>);
static_assert(Replaceable<platform::SystemCall::kCloseHandle, CloseHandleLike>);
static_assert(!Replaceable<platform::SystemCall::kWriteFile, CloseHandleLike>);
static_assert(!Replaceable<platform::SystemCall::kCloseHandle, WriteFileLike>);
#ifndef _WIN64
// 32-bit Windows has calling conventions of its own: a replacement that is not WINAPI would
// unbalance the stack, and is refused.
using CloseHandleNotWinapi = BOOL(HANDLE);
// Only checked on 32-bit Windows. In 64-bit code WINAPI changes nothing, so this type would equal
// CloseHandleLike and the assertion would fail.
static_assert(!Replaceable<platform::SystemCall::kCloseHandle, CloseHandleNotWinapi>);
#endif

TEST_F(SystemCallsTest, EveryRoutedCallIsKnownAndCanBeRestored) {
  // An empty table would let the loop below pass without checking anything.
  ASSERT_GT(platform::SystemCallCount(), 0u);
  for (size_t i = 0; i < platform::SystemCallCount(); ++i) {
    const char* name = platform::SystemCallName(i);
    ASSERT_NE(name, nullptr);
    EXPECT_NE(platform::OriginalSystemCallAt(i), nullptr) << name;
    EXPECT_TRUE(platform::RestoreSystemCallAt(i)) << name;
  }
  // The index one past the end is answered with null or false by all three functions, so a caller
  // can walk the table until the name is null.
  EXPECT_EQ(platform::SystemCallName(platform::SystemCallCount()), nullptr);
  EXPECT_FALSE(platform::RestoreSystemCallAt(platform::SystemCallCount()));
  EXPECT_EQ(platform::OriginalSystemCallAt(platform::SystemCallCount()), nullptr);
  // The enumerators double as table indices, so the order of the enum and that of the table have
  // to agree.
  EXPECT_STREQ(platform::SystemCallName(static_cast<size_t>(platform::SystemCall::kWriteFile)),
               "WriteFile");
}

DWORD WINAPI FixedVariable(LPCSTR, LPSTR buffer, DWORD size) {
  static const char kValue[] = "from the table";
  // Keeps to the protocol of GetEnvironmentVariableA: a buffer that is too small gets the needed
  // size with the terminator, here 15, while success returns the length without it, 14. A caller
  // that grows its buffer therefore works with this replacement too.
  if (size < sizeof kValue) return sizeof kValue;
  std::memcpy(buffer, kValue, sizeof kValue);
  return sizeof kValue - 1;
}

TEST_F(SystemCallsTest, ReplacementIsUsedUntilReset) {
  platform::ReplaceSystemCall<platform::SystemCall::kGetEnvironmentVariableA>(&FixedVariable);
  // The variable is not set in the real environment, so the text can only have come from the
  // replacement, and after the reset the result must be nullopt.
  EXPECT_EQ(platform::GetEnvironmentVariable("camera-test-unset"),
            std::optional<std::string>("from the table"));
  platform::ResetSystemCalls();
  EXPECT_EQ(platform::GetEnvironmentVariable("camera-test-unset"), std::nullopt);
}

TEST(NamedMutexTest, OpenFindsOnlyWhatCreateMadeAndBothReachOneMutex) {
  const std::string name = UniqueName("open");
  platform::OpenMutexResult missing = platform::OpenNamedMutex(name.c_str());
  ASSERT_FALSE(missing.ok());
  // Opening never creates: an unknown name has to be reported as not found, which is how a caller
  // can tell that nobody has made the mutex yet.
  EXPECT_EQ(missing.error().nativeError, ERROR_FILE_NOT_FOUND);

  platform::OpenMutexResult created = platform::CreateNamedMutex(name.c_str());
  ASSERT_TRUE(created.ok());
  platform::OpenMutexResult opened = platform::OpenNamedMutex(name.c_str());
  ASSERT_TRUE(opened.ok());
  ASSERT_EQ(platform::WaitForNamedMutex(created->get(), 0).value(),
            platform::WaitStatus::kSignalled);
  // Held through one handle, it is busy through the other for another thread.
  std::thread other([&] {
    EXPECT_EQ(platform::WaitForNamedMutex(opened->get(), 0).value(),
              platform::WaitStatus::kTimedOut);
  });
  other.join();
  // Taken through created and released through opened: ownership belongs to the thread and the
  // mutex, not to the handle.
  EXPECT_TRUE(platform::ReleaseNamedMutex(opened->get()).ok());
}

TEST(NamedMutexTest, OwnerTakesItRecursivelyAndOthersCannotReleaseIt) {
  const std::string name = UniqueName("recursive");
  platform::OpenMutexResult mutex = platform::CreateNamedMutex(name.c_str());
  ASSERT_TRUE(mutex.ok());
  ASSERT_EQ(platform::WaitForNamedMutex(mutex->get(), 0).value(), platform::WaitStatus::kSignalled);
  // The second wait succeeds at once and raises the ownership count to two. It therefore takes two
  // releases to free the mutex, and the third one below must fail.
  ASSERT_EQ(platform::WaitForNamedMutex(mutex->get(), 0).value(), platform::WaitStatus::kSignalled);
  std::thread other([&] {
    platform::ReleaseResult released = platform::ReleaseNamedMutex(mutex->get());
    // Inside the lambda a failed ASSERT only leaves the lambda; the test itself goes on to the
    // join.
    ASSERT_FALSE(released.ok());
    EXPECT_EQ(released.error().nativeError, ERROR_NOT_OWNER);
  });
  other.join();
  EXPECT_TRUE(platform::ReleaseNamedMutex(mutex->get()).ok());
  EXPECT_TRUE(platform::ReleaseNamedMutex(mutex->get()).ok());
  EXPECT_FALSE(platform::ReleaseNamedMutex(mutex->get()).ok());
}

TEST(NamedMutexTest, SecondProcessHoldsItThenLetsGo) {
  const std::string name = UniqueName("process");
  ChildProcess holder(testing_support::MutexHolderProgram(), {name, "wait", "0"});
  ASSERT_TRUE(holder.started());
  // The child prints this line once it holds the mutex. Without waiting for it, the open below
  // could run before the mutex exists.
  ASSERT_TRUE(holder.WaitForLine("locked", kChildTimeoutMilliseconds));
  platform::OpenMutexResult mutex = platform::OpenNamedMutex(name.c_str());
  ASSERT_TRUE(mutex.ok());
  EXPECT_EQ(platform::WaitForNamedMutex(mutex->get(), 50).value(), platform::WaitStatus::kTimedOut);
  // Closing its input is the child's signal to release the mutex and finish.
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
  // Must be kSignalled and not kAbandoned, since the child released the mutex before it ended.
  EXPECT_EQ(platform::WaitForNamedMutex(mutex->get(), kChildTimeoutMilliseconds).value(),
            platform::WaitStatus::kSignalled);
  EXPECT_TRUE(platform::ReleaseNamedMutex(mutex->get()).ok());
}

TEST(NamedMutexTest, OwnerThatDiesHoldingItHandsItOverAsAbandonedOnce) {
  const std::string name = UniqueName("abandoned");
  // Created here before the child starts, because a named mutex vanishes with its last handle. If
  // only the child held one, its death would destroy the mutex and there would be nothing left to
  // report as abandoned.
  platform::OpenMutexResult mutex = platform::CreateNamedMutex(name.c_str());
  ASSERT_TRUE(mutex.ok());
  ChildProcess holder(testing_support::MutexHolderProgram(), {name, "die", "0"});
  ASSERT_TRUE(holder.WaitForLine("locked", kChildTimeoutMilliseconds));
  EXPECT_EQ(holder.Wait(), 137);
  // An abandoned mutex is nevertheless acquired by the waiter, so it has to be released like any
  // other. The next wait returns plain kSignalled, as the state is reported only once.
  EXPECT_EQ(platform::WaitForNamedMutex(mutex->get(), kChildTimeoutMilliseconds).value(),
            platform::WaitStatus::kAbandoned);
  EXPECT_TRUE(platform::ReleaseNamedMutex(mutex->get()).ok());
  EXPECT_EQ(platform::WaitForNamedMutex(mutex->get(), 0).value(), platform::WaitStatus::kSignalled);
  EXPECT_TRUE(platform::ReleaseNamedMutex(mutex->get()).ok());
}

TEST(NamedMutexTest, NoMutexFailsEveryOperation) {
  EXPECT_FALSE(platform::WaitForNamedMutex(nullptr, 0).ok());
  EXPECT_FALSE(platform::ReleaseNamedMutex(nullptr).ok());
  EXPECT_FALSE(platform::OpenNamedMutex(nullptr).ok());
}

TEST(GlobalMemoryTest, FixedBlockIsItsOwnAddressAndUnlocksWithoutError) {
  // Zero is included because even an empty request must yield a usable handle and not an error.
  for (size_t bytes : {size_t{0}, size_t{1}, size_t{25480}}) {
    SCOPED_TRACE(bytes);
    platform::Result<GlobalHandle> block = platform::GlobalAllocFixed(bytes);
    ASSERT_TRUE(block.ok());
    // A fixed block has no separate handle: the value returned is the address itself. That is why
    // the lock below must return the very same pointer, and why code may read the block through
    // the handle.
    EXPECT_EQ(::GlobalFlags(*block) & GMEM_MOVEABLE, 0u);
    EXPECT_GE(::GlobalSize(*block), bytes);
    void* data = platform::GlobalLockBlock(*block);
    EXPECT_EQ(data, *block);
    EXPECT_TRUE(platform::GlobalUnlockBlock(*block));
    platform::GlobalFreeBlock(*block);
  }
  EXPECT_FALSE(platform::GlobalUnlockBlock(nullptr));
}

HGLOBAL WINAPI NoMemory(UINT, SIZE_T) {
  ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  // Fails as the real call does, with the last error set and null returned, so the layer must pick
  // up that error before another system call replaces it.
  return nullptr;
}

TEST_F(SystemCallsTest, FailedGlobalAllocReportsTheSystemError) {
  platform::ReplaceSystemCall<platform::SystemCall::kGlobalAlloc>(&NoMemory);
  platform::Result<GlobalHandle> block = platform::GlobalAllocFixed(100);
  ASSERT_FALSE(block.ok());
  EXPECT_EQ(block.error().nativeError, ERROR_NOT_ENOUGH_MEMORY);
}

class FolderTest : public ::testing::Test {
protected:
  std::string Path(const std::string& name) const { return temp.path() + "\\" + name; }
  // TearDown runs before the members are destroyed, so the real system calls are back by the time
  // temp goes.
  void TearDown() override { platform::ResetSystemCalls(); }

  TempFolder temp;
};

TEST_F(FolderTest, CreatesTheFolderOnceAndItsFilesExclusively) {
  // The trailing backslash is deliberate. Other tests pass the folder without one, and
  // OpenPrivateDirectory has to accept both forms.
  const std::string folder = Path("imgtmp") + "\\";
  platform::Result<platform::Directory, platform::DirectoryError> opened =
      platform::OpenPrivateDirectory(folder);
  ASSERT_TRUE(opened.ok()) << platform::NativeErrorMessage(opened.error().nativeError);
  EXPECT_TRUE(platform::PathExists(folder));

  platform::Result<platform::File, platform::CreateFileError> created =
      platform::CreateNewFileInDirectory(opened->get(), "~im0.jpg");
  ASSERT_TRUE(created.ok()) << platform::NativeErrorMessage(created.error().nativeError);
  // sizeof counts the string's terminator as well, so 14 bytes are written, and the size check
  // further down expects the same 14.
  const char bytes[] = "\xFF\xD8 picture \xFF\xD9";
  EXPECT_TRUE(platform::WriteFile(created->get(), bytes, sizeof bytes).ok());
  // The file is moved into CloseFile so that an error on closing is returned; afterwards created
  // no longer owns an open handle.
  EXPECT_TRUE(platform::CloseFile(std::move(created).value()).ok());
  EXPECT_TRUE(platform::ExistsInDirectory(opened->get(), "~im0.jpg"));

  platform::Result<platform::File, platform::CreateFileError> again =
      platform::CreateNewFileInDirectory(opened->get(), "~im0.jpg");
  ASSERT_FALSE(again.ok());
  // nameTaken separates an existing file from other failures. The size read next shows that the
  // refused attempt did not truncate the file.
  EXPECT_TRUE(again.error().nameTaken);
  WIN32_FILE_ATTRIBUTE_DATA file{};
  ASSERT_TRUE(::GetFileAttributesExA((folder + "~im0.jpg").c_str(), GetFileExInfoStandard, &file));
  EXPECT_EQ(file.nFileSizeLow, sizeof bytes);

  // Opening a folder that exists already is a success, even while the first handle to it is still
  // open.
  platform::Result<platform::Directory, platform::DirectoryError> reopened =
      platform::OpenPrivateDirectory(folder);
  ASSERT_TRUE(reopened.ok());
  EXPECT_TRUE(platform::DeleteFile(folder + "~im0.jpg").ok());
  platform::Result<> missing = platform::DeleteFile(folder + "~im0.jpg");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().nativeError, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(platform::PathExists(folder + "~im0.jpg"));
}

TEST_F(FolderTest, DeadProcessesFoldersGoAndLiveOnesAndOthersStay) {
  platform::Result<platform::Directory, platform::DirectoryError> parent =
      platform::OpenPrivateDirectory(Path("imgtmp"));
  ASSERT_TRUE(parent.ok());
  platform::Result<platform::ProcessFolder> own = platform::CreateProcessFolder(parent->get());
  ASSERT_TRUE(own.ok()) << platform::NativeErrorMessage(own.error().nativeError);
  const std::string ownPath = Path("imgtmp\\" + platform::ProcessFolderName(own->get()));
  platform::Result<platform::File, platform::CreateFileError> file =
      platform::CreateNewFileInDirectory(platform::ProcessFolderDirectory(own->get()), "a");
  ASSERT_TRUE(file.ok());
  // Closes the handle but leaves the file on disk, so the process's own folder is not empty during
  // the sweep and the file can be deleted later.
  file->reset();
  // What a dead process leaves: its mark, held by nobody, and a download.
  for (const std::string& name :
       {std::string(platform::kProcessFolderPrefix) + "1", std::string("not-a-process-folder")}) {
    // Both folders get the same contents and differ only in their names, so it is the prefix that
    // decides which one may be removed.
    const std::string folder = Path("imgtmp\\" + name);
    ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
    for (const char* leftover : {platform::kProcessFolderMarkName, "~im0.jpg"}) {
      HANDLE made = ::CreateFileA((folder + "\\" + leftover).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(made, INVALID_HANDLE_VALUE);
      ::CloseHandle(made);
    }
  }
  // Exactly one folder goes. The test's own has the prefix but is in use by a live process, and
  // the other has a mark but not the prefix.
  EXPECT_EQ(platform::RemoveDeadProcessFolders(parent->get()), 1);
  EXPECT_FALSE(platform::PathExists(Path("imgtmp\\run-1")));
  EXPECT_TRUE(platform::PathExists(Path("imgtmp\\not-a-process-folder\\~im0.jpg")));
  EXPECT_TRUE(platform::PathExists(ownPath + "\\a"));
  EXPECT_TRUE(platform::ProcessFolderStillThere(own->get()));

  // The file has to go first: releasing the process folder is expected to remove it from disk once
  // it is empty.
  EXPECT_TRUE(platform::DeleteFile(ownPath + "\\a").ok());
  own->reset();
  EXPECT_FALSE(platform::PathExists(ownPath)) << "an empty folder goes with its process";
}

TEST_F(FolderTest, NamesWithFolderPartsAreNeverCreated) {
  platform::Result<platform::Directory, platform::DirectoryError> opened =
      platform::OpenPrivateDirectory(Path("imgtmp"));
  ASSERT_TRUE(opened.ok());
  // One name for each way out of the folder: a parent part, a forward slash, a drive prefix
  // without a slash, and the empty name, which would mean the folder itself.
  for (const char* name : {"..\\escape.jpg", "sub/x.jpg", "c:x.jpg", ""}) {
    SCOPED_TRACE(name);
    platform::Result<platform::File, platform::CreateFileError> created =
        platform::CreateNewFileInDirectory(opened->get(), name);
    ASSERT_FALSE(created.ok());
    // Must not look like a taken name, which another choice of number could cure; these names are
    // refused for their form.
    EXPECT_FALSE(created.error().nameTaken);
  }
  // This is where "..\\escape.jpg" would have landed, one level above imgtmp.
  EXPECT_FALSE(platform::PathExists(Path("escape.jpg")));
}

// OpenFile(OF_CREATE) stops at 128 characters; the temporary folder may be deeper than that.
TEST_F(FolderTest, PathsLongerThanOpenFilesLimitWork) {
  std::string folder = temp.path();
  // Each round adds 26 characters, so a path that starts below 200 ends with at most 225. With
  // "\\imgtmp\\~im0.jpg" it reaches at most 241, above the 128 under test but below the classic
  // Windows limit of 260.
  while (folder.size() < 200) {
    folder += "\\a-rather-long-folder-name";
    ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
  }
  platform::Result<platform::Directory, platform::DirectoryError> opened =
      platform::OpenPrivateDirectory(folder + "\\imgtmp\\");
  ASSERT_TRUE(opened.ok()) << platform::NativeErrorMessage(opened.error().nativeError);
  platform::Result<platform::File, platform::CreateFileError> created =
      platform::CreateNewFileInDirectory(opened->get(), "~im0.jpg");
  ASSERT_TRUE(created.ok()) << platform::NativeErrorMessage(created.error().nativeError);
  EXPECT_TRUE(platform::CloseFile(std::move(created).value()).ok());
  EXPECT_TRUE(platform::PathExists(folder + "\\imgtmp\\~im0.jpg"));
}

TEST_F(FolderTest, HeldFolderCannotBeMovedAside) {
  const std::string folder = Path("imgtmp");
  platform::Result<platform::Directory, platform::DirectoryError> opened =
      platform::OpenPrivateDirectory(folder);
  ASSERT_TRUE(opened.ok());
  // The open Directory has to block the rename, so that files created through it cannot end up
  // elsewhere. The same move succeeds after the reset, which shows that the handle was what
  // prevented it.
  EXPECT_FALSE(::MoveFileA(folder.c_str(), Path("moved").c_str()));
  opened->reset();
  EXPECT_TRUE(::MoveFileA(folder.c_str(), Path("moved").c_str()));
}

TEST_F(FolderTest, RefusesAFileInPlaceOfTheFolder) {
  HANDLE file = ::CreateFileA(Path("a-file").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ::CloseHandle(file);
  platform::Result<platform::Directory, platform::DirectoryError> notFolder =
      platform::OpenPrivateDirectory(Path("a-file"));
  ASSERT_FALSE(notFolder.ok());
  // refused marks something that exists but is not acceptable as the folder. A plain system
  // failure, as with a missing parent, leaves it false.
  EXPECT_TRUE(notFolder.error().refused);
}

TEST_F(FolderTest, RefusesALinkInPlaceOfTheFolder) {
  ASSERT_TRUE(::CreateDirectoryA(Path("elsewhere").c_str(), nullptr));
  // Wine makes folder links that do not resolve, and Windows wants a privilege for them.
  const bool linked = ::CreateSymbolicLinkA(
      Path("link").c_str(), Path("elsewhere").c_str(),
      SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  // GetFileAttributesA describes the link itself and not its target, so the reparse flag is
  // visible here.
  const DWORD attributes = ::GetFileAttributesA(Path("link").c_str());
  if (!linked || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "this system makes no usable folder links";
  }
  platform::Result<platform::Directory, platform::DirectoryError> link =
      platform::OpenPrivateDirectory(Path("link"));
  ASSERT_FALSE(link.ok());
  EXPECT_TRUE(link.error().refused);
}

// OpenPrivateDirectory creates the last part of the path only. With the parents missing it must
// pass on the system's error code.
TEST_F(FolderTest, MissingParentIsAnErrorNotARefusal) {
  platform::Result<platform::Directory, platform::DirectoryError> opened =
      platform::OpenPrivateDirectory(Path("no\\such\\folder"));
  ASSERT_FALSE(opened.ok());
  EXPECT_FALSE(opened.error().refused);
  EXPECT_NE(opened.error().nativeError, 0);
}

BOOL WINAPI DiskFull(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) {
  *written = 0;
  ::SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

BOOL WINAPI HalfAtATime(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written,
                        LPOVERLAPPED overlapped) {
  // Goes to the original function, because a call through the table would come straight back here.
  // If the caller offers what is left each time, 1000 bytes go out as 500, 250, 125, 62 and so on.
  // A single byte is passed whole: halved, it would become 0 and the writing would never end.
  return platform::OriginalSystemCall<platform::SystemCall::kWriteFile>()(
      file, data, bytes > 1 ? bytes / 2 : bytes, written, overlapped);
}

TEST_F(FolderTest, WritesGoOnAfterShortOnesAndReportFailures) {
  platform::Result<platform::Directory, platform::DirectoryError> opened =
      platform::OpenPrivateDirectory(Path("imgtmp"));
  ASSERT_TRUE(opened.ok());
  platform::Result<platform::File, platform::CreateFileError> created =
      platform::CreateNewFileInDirectory(opened->get(), "short.jpg");
  ASSERT_TRUE(created.ok());
  std::string data(1000, 'x');
  platform::ReplaceSystemCall<platform::SystemCall::kWriteFile>(&HalfAtATime);
  platform::Result<size_t, platform::WriteError> wrote =
      platform::WriteFile(created->get(), data.data(), 1000);
  ASSERT_TRUE(wrote.ok());
  // The count is the total over all the short writes, not the size of the last one.
  EXPECT_EQ(*wrote, 1000u);
  // Replaces the earlier replacement directly; no reset is needed in between.
  platform::ReplaceSystemCall<platform::SystemCall::kWriteFile>(&DiskFull);
  platform::Result<size_t, platform::WriteError> failed =
      platform::WriteFile(created->get(), data.data(), 10);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().nativeError, ERROR_DISK_FULL);
  platform::ResetSystemCalls();
  EXPECT_TRUE(platform::CloseFile(std::move(created).value()).ok());
  WIN32_FILE_ATTRIBUTE_DATA file{};
  ASSERT_TRUE(
      ::GetFileAttributesExA(Path("imgtmp\\short.jpg").c_str(), GetFileExInfoStandard, &file));
  // Still 1000: the failed write of 10 bytes added nothing to the file.
  EXPECT_EQ(file.nFileSizeLow, 1000u);
}

// The environment belongs to the whole process, so both variables are saved before each test and
// put back after it, including the state of not being set at all.
class TempDirectoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (int i = 0; i < 2; ++i) saved[i] = platform::GetEnvironmentVariable(kNames[i]);
  }
  void TearDown() override {
    for (int i = 0; i < 2; ++i) Set(kNames[i], saved[i]);
  }
  // A null value deletes the variable, while a pointer to an empty text sets it to empty. The
  // optional carries that difference, which the tests below depend on.
  static void Set(const char* name, const std::optional<std::string>& value) {
    ::SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
  }

  static constexpr const char* kNames[] = {"TMP", "TEMP"};
  std::optional<std::string> saved[2];
};

TEST_F(TempDirectoryTest, TmpThenTempThenTheDriveRoot) {
  using Value = std::optional<std::string>;
  struct Case {
    Value tmp, temp;
    const char* expected;
  };
  const Value unset;
  // An empty variable counts as unset, so {"", "C:\\B"} gives C:\B and two empty ones give the
  // drive root. A trailing backslash is returned as it was set, neither added nor removed.
  const Case cases[] = {
      {"C:\\A", "C:\\B", "C:\\A"}, {unset, "C:\\B", "C:\\B"}, {"", "C:\\B", "C:\\B"},
      {unset, unset, "c:\\"},      {"", "", "c:\\"},          {"C:\\A\\", unset, "C:\\A\\"},
  };
  for (const Case& c : cases) {
    // c is a reference into the array, so the pointer difference is the index of the case.
    SCOPED_TRACE(std::to_string(&c - cases));
    Set("TMP", c.tmp);
    Set("TEMP", c.temp);
    EXPECT_EQ(platform::UserTempDirectory(), c.expected);
  }
  EXPECT_EQ(platform::PathSeparator(), '\\');
}

TEST_F(TempDirectoryTest, EnvironmentTellsEmptyFromUnsetAndReadsLongValues) {
  Set("TMP", "");
  // The Win32 call returns 0 both for an empty variable and for a missing one; only the last error
  // tells them apart, so the layer has to look at it.
  EXPECT_EQ(platform::GetEnvironmentVariable("TMP"), std::optional<std::string>(""));
  Set("TMP", std::nullopt);
  EXPECT_EQ(platform::GetEnvironmentVariable("TMP"), std::nullopt);
  // 603 characters, more than a buffer of MAX_PATH would hold, so a value cut off or lost at that
  // size would show.
  const std::string deep = "C:\\" + std::string(600, 'd');
  Set("TMP", deep);
  EXPECT_EQ(platform::GetEnvironmentVariable("TMP"), std::optional<std::string>(deep));
}

TEST(DynamicLibraryTest, LoadsFindsAndReportsWhatIsMissing) {
  platform::Result<platform::Library, platform::LibraryError> loaded =
      platform::LoadDynamicLibrary("kernel32.dll");
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  platform::Result<void*, platform::LibraryError> found =
      platform::FindLibrarySymbol(loaded->get(), "GetTickCount");
  ASSERT_TRUE(found.ok()) << found.error().message;
  // The address found by name must equal the one this program was linked to, which proves that the
  // right symbol was returned and not just some non-null pointer.
  EXPECT_EQ(*found, reinterpret_cast<void*>(&::GetTickCount));
  platform::Result<void*, platform::LibraryError> absent =
      platform::FindLibrarySymbol(loaded->get(), "NoSuchExport");
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error().nativeError, ERROR_PROC_NOT_FOUND);
  // The message has to name what was looked for, since the system's own text for this error need
  // not.
  EXPECT_NE(absent.error().message.find("NoSuchExport"), std::string::npos)
      << absent.error().message;

  platform::Result<platform::Library, platform::LibraryError> missing =
      platform::LoadDynamicLibrary("camera_no_such.dll");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().nativeError, ERROR_MOD_NOT_FOUND);
  EXPECT_NE(missing.error().message.find("camera_no_such.dll"), std::string::npos)
      << missing.error().message;
  EXPECT_FALSE(platform::LoadDynamicLibrary("").ok());
}

TEST(DynamicLibraryTest, BesideThisBinaryTakesALoadedLibraryButNeverOneOnThePath) {
  // kernel32.dll is in every Windows process, so it is found as a loaded module although it does
  // not lie beside this program.
  platform::Result<platform::Library, platform::LibraryError> loaded =
      platform::LoadLibraryBesideThisBinary("kernel32.dll");
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(platform::FindLibrarySymbol(loaded->get(), "GetTickCount").value(),
            reinterpret_cast<void*>(&::GetTickCount));

  // The plug-in's folder is on this test's DLL search path, and this program is elsewhere.
  ASSERT_EQ(::GetModuleHandleA("camera_plugin.dll"), nullptr);
  platform::Result<platform::Library, platform::LibraryError> onThePath =
      platform::LoadLibraryBesideThisBinary("camera_plugin.dll");
  ASSERT_FALSE(onThePath.ok());
  EXPECT_EQ(onThePath.error().nativeError, ERROR_MOD_NOT_FOUND);
  EXPECT_NE(onThePath.error().message.find("camera_plugin.dll"), std::string::npos)
      << onThePath.error().message;
  // The refused attempt must not have loaded the library on the way either.
  EXPECT_EQ(::GetModuleHandleA("camera_plugin.dll"), nullptr);
  // The counter-check: the ordinary search does find the plug-in, so the failure above came from
  // the rule about folders and not from a file that was not there.
  EXPECT_TRUE(platform::LoadDynamicLibrary("camera_plugin.dll").ok())
      << "the search path was to hold the plug-in";

  // Four of these names point at kernel32.dll, which is loaded, yet any folder or drive part has
  // to be refused before the loaded modules are considered.
  for (const char* name : {"", "..\\kernel32.dll", "C:\\Windows\\system32\\kernel32.dll",
                           "C:kernel32.dll", "sub/kernel32.dll"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(platform::LoadLibraryBesideThisBinary(name).ok());
  }
}

TEST(NativeErrorTest, SystemTextOrTheNumber) {
  const std::string known = platform::NativeErrorMessage(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(known.empty());
  EXPECT_NE(known, "error 2");
  // Windows ends its message texts with a line break, which has to be stripped before the text is
  // put into a longer message.
  EXPECT_NE(known.back(), '\n');
  // A code for which the system has no text falls back to "error " and the decimal number, so the
  // message is never empty.
  EXPECT_EQ(platform::NativeErrorMessage(0x3FFFFFF0), "error " + std::to_string(0x3FFFFFF0));
}

}  // namespace
