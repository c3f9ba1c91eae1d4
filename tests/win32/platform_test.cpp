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
  static std::atomic<int> counter{0};
  return std::string("camera-test-") + purpose + "-" + std::to_string(::GetCurrentProcessId()) +
         "-" + std::to_string(counter++);
}

class SystemCallsTest : public ::testing::Test {
protected:
  void TearDown() override { platform::ResetSystemCalls(); }
};

TEST_F(SystemCallsTest, EveryRoutedNameIsKnownAndCanBeSwappedAndRestored) {
  ASSERT_GT(platform::SystemCallCount(), 0u);
  for (size_t i = 0; i < platform::SystemCallCount(); ++i) {
    const char* name = platform::SystemCallName(i);
    ASSERT_NE(name, nullptr);
    platform::SystemCallPointer original = platform::GetOriginalSystemCall(name);
    EXPECT_NE(original, nullptr) << name;
    EXPECT_TRUE(platform::SetSystemCall(name, original)) << name;
    EXPECT_TRUE(platform::SetSystemCall(name, nullptr)) << name;
  }
  EXPECT_EQ(platform::SystemCallName(platform::SystemCallCount()), nullptr);
  EXPECT_FALSE(platform::SetSystemCall("open", nullptr));
  EXPECT_EQ(platform::GetOriginalSystemCall("no_such_call"), nullptr);
}

DWORD WINAPI FixedVariable(LPCSTR, LPSTR buffer, DWORD size) {
  static const char kValue[] = "from the table";
  if (size < sizeof kValue) return sizeof kValue;
  std::memcpy(buffer, kValue, sizeof kValue);
  return sizeof kValue - 1;
}

TEST_F(SystemCallsTest, ReplacementIsUsedUntilReset) {
  ASSERT_TRUE(platform::ReplaceSystemCall("GetEnvironmentVariableA", &FixedVariable));
  EXPECT_EQ(platform::GetEnvironmentVariable("camera-test-unset"),
            std::optional<std::string>("from the table"));
  platform::ResetSystemCalls();
  EXPECT_EQ(platform::GetEnvironmentVariable("camera-test-unset"), std::nullopt);
}

TEST(NamedMutexTest, OpenFindsOnlyWhatCreateMadeAndBothReachOneMutex) {
  const std::string name = UniqueName("open");
  platform::OpenMutexResult missing = platform::OpenNamedMutex(name.c_str());
  EXPECT_EQ(missing.value, nullptr);
  EXPECT_EQ(missing.nativeError, ERROR_FILE_NOT_FOUND);

  platform::OpenMutexResult created = platform::CreateNamedMutex(name.c_str());
  ASSERT_NE(created.value, nullptr);
  platform::OpenMutexResult opened = platform::OpenNamedMutex(name.c_str());
  ASSERT_NE(opened.value, nullptr);
  ASSERT_EQ(platform::WaitForNamedMutex(created.value.get(), 0).value,
            platform::WaitStatus::kSignalled);
  // Held through one handle, it is busy through the other for another thread.
  std::thread other([&] {
    EXPECT_EQ(platform::WaitForNamedMutex(opened.value.get(), 0).value,
              platform::WaitStatus::kTimedOut);
  });
  other.join();
  EXPECT_TRUE(platform::ReleaseNamedMutex(opened.value.get()).value);
}

TEST(NamedMutexTest, OwnerTakesItRecursivelyAndOthersCannotReleaseIt) {
  const std::string name = UniqueName("recursive");
  platform::OpenMutexResult mutex = platform::CreateNamedMutex(name.c_str());
  ASSERT_NE(mutex.value, nullptr);
  ASSERT_EQ(platform::WaitForNamedMutex(mutex.value.get(), 0).value,
            platform::WaitStatus::kSignalled);
  ASSERT_EQ(platform::WaitForNamedMutex(mutex.value.get(), 0).value,
            platform::WaitStatus::kSignalled);
  std::thread other([&] {
    platform::ReleaseResult released = platform::ReleaseNamedMutex(mutex.value.get());
    EXPECT_FALSE(released.value);
    EXPECT_EQ(released.nativeError, ERROR_NOT_OWNER);
  });
  other.join();
  EXPECT_TRUE(platform::ReleaseNamedMutex(mutex.value.get()).value);
  EXPECT_TRUE(platform::ReleaseNamedMutex(mutex.value.get()).value);
  EXPECT_FALSE(platform::ReleaseNamedMutex(mutex.value.get()).value);
}

TEST(NamedMutexTest, SecondProcessHoldsItThenLetsGo) {
  const std::string name = UniqueName("process");
  ChildProcess holder(testing_support::MutexHolderProgram(), {name, "wait", "0"});
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(holder.WaitForLine("locked", kChildTimeoutMilliseconds));
  platform::OpenMutexResult mutex = platform::OpenNamedMutex(name.c_str());
  ASSERT_NE(mutex.value, nullptr);
  EXPECT_EQ(platform::WaitForNamedMutex(mutex.value.get(), 50).value,
            platform::WaitStatus::kTimedOut);
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(platform::WaitForNamedMutex(mutex.value.get(), kChildTimeoutMilliseconds).value,
            platform::WaitStatus::kSignalled);
  EXPECT_TRUE(platform::ReleaseNamedMutex(mutex.value.get()).value);
}

TEST(NamedMutexTest, OwnerThatDiesHoldingItHandsItOverAsAbandonedOnce) {
  const std::string name = UniqueName("abandoned");
  platform::OpenMutexResult mutex = platform::CreateNamedMutex(name.c_str());
  ASSERT_NE(mutex.value, nullptr);
  ChildProcess holder(testing_support::MutexHolderProgram(), {name, "die", "0"});
  ASSERT_TRUE(holder.WaitForLine("locked", kChildTimeoutMilliseconds));
  EXPECT_EQ(holder.Wait(), 137);
  EXPECT_EQ(platform::WaitForNamedMutex(mutex.value.get(), kChildTimeoutMilliseconds).value,
            platform::WaitStatus::kAbandoned);
  EXPECT_TRUE(platform::ReleaseNamedMutex(mutex.value.get()).value);
  EXPECT_EQ(platform::WaitForNamedMutex(mutex.value.get(), 0).value,
            platform::WaitStatus::kSignalled);
  EXPECT_TRUE(platform::ReleaseNamedMutex(mutex.value.get()).value);
}

TEST(NamedMutexTest, NoMutexFailsEveryOperation) {
  EXPECT_EQ(platform::WaitForNamedMutex(nullptr, 0).value, platform::WaitStatus::kFailed);
  EXPECT_FALSE(platform::ReleaseNamedMutex(nullptr).value);
  EXPECT_EQ(platform::OpenNamedMutex(nullptr).value, nullptr);
}

TEST(GlobalMemoryTest, FixedBlockIsItsOwnAddressAndUnlocksWithoutError) {
  for (size_t bytes : {size_t{0}, size_t{1}, size_t{25480}}) {
    SCOPED_TRACE(bytes);
    platform::Result<GlobalHandle> block = platform::GlobalAllocFixed(bytes);
    ASSERT_NE(block.value, nullptr);
    EXPECT_EQ(::GlobalFlags(block.value) & GMEM_MOVEABLE, 0u);
    EXPECT_GE(::GlobalSize(block.value), bytes);
    void* data = platform::GlobalLockBlock(block.value);
    EXPECT_EQ(data, block.value);
    EXPECT_TRUE(platform::GlobalUnlockBlock(block.value));
    platform::GlobalFreeBlock(block.value);
  }
  EXPECT_FALSE(platform::GlobalUnlockBlock(nullptr));
}

HGLOBAL WINAPI NoMemory(UINT, SIZE_T) {
  ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

TEST_F(SystemCallsTest, FailedGlobalAllocReportsTheSystemError) {
  ASSERT_TRUE(platform::ReplaceSystemCall("GlobalAlloc", &NoMemory));
  platform::Result<GlobalHandle> block = platform::GlobalAllocFixed(100);
  EXPECT_EQ(block.value, nullptr);
  EXPECT_EQ(block.nativeError, ERROR_NOT_ENOUGH_MEMORY);
}

class FolderTest : public ::testing::Test {
protected:
  std::string Path(const std::string& name) const { return temp.path() + "\\" + name; }
  void TearDown() override { platform::ResetSystemCalls(); }

  TempFolder temp;
};

TEST_F(FolderTest, CreatesTheFolderOnceAndItsFilesExclusively) {
  const std::string folder = Path("imgtmp") + "\\";
  platform::OpenDirectoryResult opened = platform::OpenPrivateDirectory(folder);
  ASSERT_NE(opened.directory, nullptr) << platform::NativeErrorMessage(opened.nativeError);
  EXPECT_TRUE(platform::PathExists(folder));

  platform::CreateFileResult created =
      platform::CreateNewFileInDirectory(opened.directory.get(), "~im0.jpg");
  ASSERT_NE(created.file, nullptr) << platform::NativeErrorMessage(created.nativeError);
  const char bytes[] = "\xFF\xD8 picture \xFF\xD9";
  EXPECT_TRUE(platform::WriteFile(created.file.get(), bytes, sizeof bytes).ok());
  EXPECT_TRUE(platform::CloseFile(std::move(created.file)).ok());
  EXPECT_TRUE(platform::ExistsInDirectory(opened.directory.get(), "~im0.jpg"));

  platform::CreateFileResult again =
      platform::CreateNewFileInDirectory(opened.directory.get(), "~im0.jpg");
  EXPECT_EQ(again.file, nullptr);
  EXPECT_TRUE(again.nameTaken);
  WIN32_FILE_ATTRIBUTE_DATA file{};
  ASSERT_TRUE(::GetFileAttributesExA((folder + "~im0.jpg").c_str(), GetFileExInfoStandard, &file));
  EXPECT_EQ(file.nFileSizeLow, sizeof bytes);

  platform::OpenDirectoryResult reopened = platform::OpenPrivateDirectory(folder);
  EXPECT_NE(reopened.directory, nullptr);
  EXPECT_TRUE(platform::DeleteFile(folder + "~im0.jpg").ok());
  platform::Result<> missing = platform::DeleteFile(folder + "~im0.jpg");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.nativeError, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(platform::PathExists(folder + "~im0.jpg"));
}

TEST_F(FolderTest, DeadProcessesFoldersGoAndLiveOnesAndOthersStay) {
  platform::OpenDirectoryResult parent = platform::OpenPrivateDirectory(Path("imgtmp"));
  ASSERT_NE(parent.directory, nullptr);
  platform::CreateProcessFolderResult own = platform::CreateProcessFolder(parent.directory.get());
  ASSERT_NE(own.value, nullptr) << platform::NativeErrorMessage(own.nativeError);
  const std::string ownPath = Path("imgtmp\\" + platform::ProcessFolderName(own.value.get()));
  platform::CreateFileResult file =
      platform::CreateNewFileInDirectory(platform::ProcessFolderDirectory(own.value.get()), "a");
  ASSERT_NE(file.file, nullptr);
  file.file.reset();
  // What a dead process leaves: its mark, held by nobody, and a download.
  for (const std::string& name :
       {std::string(platform::kProcessFolderPrefix) + "1", std::string("not-a-process-folder")}) {
    const std::string folder = Path("imgtmp\\" + name);
    ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
    for (const char* leftover : {platform::kProcessFolderMarkName, "~im0.jpg"}) {
      HANDLE made = ::CreateFileA((folder + "\\" + leftover).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(made, INVALID_HANDLE_VALUE);
      ::CloseHandle(made);
    }
  }
  EXPECT_EQ(platform::RemoveDeadProcessFolders(parent.directory.get()), 1);
  EXPECT_FALSE(platform::PathExists(Path("imgtmp\\run-1")));
  EXPECT_TRUE(platform::PathExists(Path("imgtmp\\not-a-process-folder\\~im0.jpg")));
  EXPECT_TRUE(platform::PathExists(ownPath + "\\a"));
  EXPECT_TRUE(platform::ProcessFolderStillThere(own.value.get()));

  EXPECT_TRUE(platform::DeleteFile(ownPath + "\\a").ok());
  own.value.reset();
  EXPECT_FALSE(platform::PathExists(ownPath)) << "an empty folder goes with its process";
}

TEST_F(FolderTest, NamesWithFolderPartsAreNeverCreated) {
  platform::OpenDirectoryResult opened = platform::OpenPrivateDirectory(Path("imgtmp"));
  ASSERT_NE(opened.directory, nullptr);
  for (const char* name : {"..\\escape.jpg", "sub/x.jpg", "c:x.jpg", ""}) {
    SCOPED_TRACE(name);
    platform::CreateFileResult created =
        platform::CreateNewFileInDirectory(opened.directory.get(), name);
    EXPECT_EQ(created.file, nullptr);
    EXPECT_FALSE(created.nameTaken);
  }
  EXPECT_FALSE(platform::PathExists(Path("escape.jpg")));
}

// OpenFile(OF_CREATE) stops at 128 characters; the temporary folder may be deeper than that.
TEST_F(FolderTest, PathsLongerThanOpenFilesLimitWork) {
  std::string folder = temp.path();
  while (folder.size() < 200) {
    folder += "\\a-rather-long-folder-name";
    ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
  }
  platform::OpenDirectoryResult opened = platform::OpenPrivateDirectory(folder + "\\imgtmp\\");
  ASSERT_NE(opened.directory, nullptr) << platform::NativeErrorMessage(opened.nativeError);
  platform::CreateFileResult created =
      platform::CreateNewFileInDirectory(opened.directory.get(), "~im0.jpg");
  ASSERT_NE(created.file, nullptr) << platform::NativeErrorMessage(created.nativeError);
  EXPECT_TRUE(platform::CloseFile(std::move(created.file)).ok());
  EXPECT_TRUE(platform::PathExists(folder + "\\imgtmp\\~im0.jpg"));
}

TEST_F(FolderTest, HeldFolderCannotBeMovedAside) {
  const std::string folder = Path("imgtmp");
  platform::OpenDirectoryResult opened = platform::OpenPrivateDirectory(folder);
  ASSERT_NE(opened.directory, nullptr);
  EXPECT_FALSE(::MoveFileA(folder.c_str(), Path("moved").c_str()));
  opened.directory.reset();
  EXPECT_TRUE(::MoveFileA(folder.c_str(), Path("moved").c_str()));
}

TEST_F(FolderTest, RefusesAFileInPlaceOfTheFolder) {
  HANDLE file = ::CreateFileA(Path("a-file").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ::CloseHandle(file);
  platform::OpenDirectoryResult notFolder = platform::OpenPrivateDirectory(Path("a-file"));
  EXPECT_EQ(notFolder.directory, nullptr);
  EXPECT_TRUE(notFolder.refused);
}

TEST_F(FolderTest, RefusesALinkInPlaceOfTheFolder) {
  ASSERT_TRUE(::CreateDirectoryA(Path("elsewhere").c_str(), nullptr));
  // Wine makes folder links that do not resolve, and Windows wants a privilege for them.
  const bool linked = ::CreateSymbolicLinkA(
      Path("link").c_str(), Path("elsewhere").c_str(),
      SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attributes = ::GetFileAttributesA(Path("link").c_str());
  if (!linked || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "this system makes no usable folder links";
  }
  platform::OpenDirectoryResult link = platform::OpenPrivateDirectory(Path("link"));
  EXPECT_EQ(link.directory, nullptr);
  EXPECT_TRUE(link.refused);
}

TEST_F(FolderTest, MissingParentIsAnErrorNotARefusal) {
  platform::OpenDirectoryResult opened = platform::OpenPrivateDirectory(Path("no\\such\\folder"));
  EXPECT_EQ(opened.directory, nullptr);
  EXPECT_FALSE(opened.refused);
  EXPECT_NE(opened.nativeError, 0);
}

BOOL WINAPI DiskFull(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) {
  *written = 0;
  ::SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

BOOL WINAPI HalfAtATime(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written,
                        LPOVERLAPPED overlapped) {
  return platform::OriginalSystemCall<platform::win32::WriteFileFunction>("WriteFile")(
      file, data, bytes > 1 ? bytes / 2 : bytes, written, overlapped);
}

TEST_F(FolderTest, WritesGoOnAfterShortOnesAndReportFailures) {
  platform::OpenDirectoryResult opened = platform::OpenPrivateDirectory(Path("imgtmp"));
  ASSERT_NE(opened.directory, nullptr);
  platform::CreateFileResult created =
      platform::CreateNewFileInDirectory(opened.directory.get(), "short.jpg");
  ASSERT_NE(created.file, nullptr);
  std::string data(1000, 'x');
  ASSERT_TRUE(platform::ReplaceSystemCall("WriteFile", &HalfAtATime));
  platform::Result<size_t> wrote = platform::WriteFile(created.file.get(), data.data(), 1000);
  EXPECT_TRUE(wrote.ok());
  EXPECT_EQ(wrote.value, 1000u);
  ASSERT_TRUE(platform::ReplaceSystemCall("WriteFile", &DiskFull));
  platform::Result<size_t> failed = platform::WriteFile(created.file.get(), data.data(), 10);
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.nativeError, ERROR_DISK_FULL);
  platform::ResetSystemCalls();
  EXPECT_TRUE(platform::CloseFile(std::move(created.file)).ok());
  WIN32_FILE_ATTRIBUTE_DATA file{};
  ASSERT_TRUE(
      ::GetFileAttributesExA(Path("imgtmp\\short.jpg").c_str(), GetFileExInfoStandard, &file));
  EXPECT_EQ(file.nFileSizeLow, 1000u);
}

class TempDirectoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (int i = 0; i < 2; ++i) saved[i] = platform::GetEnvironmentVariable(kNames[i]);
  }
  void TearDown() override {
    for (int i = 0; i < 2; ++i) Set(kNames[i], saved[i]);
  }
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
  const Case cases[] = {
      {"C:\\A", "C:\\B", "C:\\A"}, {unset, "C:\\B", "C:\\B"}, {"", "C:\\B", "C:\\B"},
      {unset, unset, "c:\\"},      {"", "", "c:\\"},          {"C:\\A\\", unset, "C:\\A\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(&c - cases));
    Set("TMP", c.tmp);
    Set("TEMP", c.temp);
    EXPECT_EQ(platform::UserTempDirectory(), c.expected);
  }
  EXPECT_EQ(platform::PathSeparator(), '\\');
}

TEST_F(TempDirectoryTest, EnvironmentTellsEmptyFromUnsetAndReadsLongValues) {
  Set("TMP", "");
  EXPECT_EQ(platform::GetEnvironmentVariable("TMP"), std::optional<std::string>(""));
  Set("TMP", std::nullopt);
  EXPECT_EQ(platform::GetEnvironmentVariable("TMP"), std::nullopt);
  const std::string deep = "C:\\" + std::string(600, 'd');
  Set("TMP", deep);
  EXPECT_EQ(platform::GetEnvironmentVariable("TMP"), std::optional<std::string>(deep));
}

TEST(DynamicLibraryTest, LoadsFindsAndReportsWhatIsMissing) {
  platform::LoadLibraryResult loaded = platform::LoadDynamicLibrary("kernel32.dll");
  ASSERT_NE(loaded.library, nullptr) << loaded.message;
  platform::FindSymbolResult found =
      platform::FindLibrarySymbol(loaded.library.get(), "GetTickCount");
  EXPECT_EQ(found.address, reinterpret_cast<void*>(&::GetTickCount));
  platform::FindSymbolResult absent =
      platform::FindLibrarySymbol(loaded.library.get(), "NoSuchExport");
  EXPECT_EQ(absent.address, nullptr);
  EXPECT_EQ(absent.nativeError, ERROR_PROC_NOT_FOUND);
  EXPECT_NE(absent.message.find("NoSuchExport"), std::string::npos) << absent.message;

  platform::LoadLibraryResult missing = platform::LoadDynamicLibrary("camera_no_such.dll");
  EXPECT_EQ(missing.library, nullptr);
  EXPECT_EQ(missing.nativeError, ERROR_MOD_NOT_FOUND);
  EXPECT_NE(missing.message.find("camera_no_such.dll"), std::string::npos) << missing.message;
  EXPECT_EQ(platform::LoadDynamicLibrary("").library, nullptr);
}

TEST(DynamicLibraryTest, BesideThisBinaryTakesALoadedLibraryButNeverOneOnThePath) {
  platform::LoadLibraryResult loaded = platform::LoadLibraryBesideThisBinary("kernel32.dll");
  ASSERT_NE(loaded.library, nullptr) << loaded.message;
  EXPECT_EQ(platform::FindLibrarySymbol(loaded.library.get(), "GetTickCount").address,
            reinterpret_cast<void*>(&::GetTickCount));

  // The plug-in's folder is on this test's DLL search path, and this program is elsewhere.
  ASSERT_EQ(::GetModuleHandleA("camera_plugin.dll"), nullptr);
  platform::LoadLibraryResult onThePath =
      platform::LoadLibraryBesideThisBinary("camera_plugin.dll");
  EXPECT_EQ(onThePath.library, nullptr);
  EXPECT_EQ(onThePath.nativeError, ERROR_MOD_NOT_FOUND);
  EXPECT_NE(onThePath.message.find("camera_plugin.dll"), std::string::npos) << onThePath.message;
  EXPECT_EQ(::GetModuleHandleA("camera_plugin.dll"), nullptr);
  EXPECT_NE(platform::LoadDynamicLibrary("camera_plugin.dll").library, nullptr)
      << "the search path was to hold the plug-in";

  for (const char* name : {"", "..\\kernel32.dll", "C:\\Windows\\system32\\kernel32.dll",
                           "C:kernel32.dll", "sub/kernel32.dll"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(platform::LoadLibraryBesideThisBinary(name).library, nullptr);
  }
}

TEST(NativeErrorTest, SystemTextOrTheNumber) {
  const std::string known = platform::NativeErrorMessage(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(known.empty());
  EXPECT_NE(known, "error 2");
  EXPECT_NE(known.back(), '\n');
  EXPECT_EQ(platform::NativeErrorMessage(0x3FFFFFF0), "error " + std::to_string(0x3FFFFFF0));
}

}  // namespace
