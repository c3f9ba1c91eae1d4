// The plug-in as a g++-built Windows host sees it: camera_plugin.dll loaded by name, its exports,
// the interfaces of include/ alone, objects deleted through slot 0, and the camera module's errors
// caught inside the DLL that called it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account_service.h"
#include "camera/camera_lock_name.h"
#include "camera_contract.h"
#include "modules/simcam/simcam_control.h"
#include "platform/system_calls_win32.h"
#include "support/temp_folder.h"

namespace {

constexpr char kPluginName[] = "camera_plugin.dll";

struct LibraryFreer {
  void operator()(HMODULE module) const { ::FreeLibrary(module); }
};
using Library = std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryFreer>;

// The names in a loaded module's export directory, read from its PE image in memory.
std::vector<std::string> ExportedNames(HMODULE module) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // The headers of this process's own word size: PE32 in a 32-bit build, PE32+ in a 64-bit one.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  std::vector<std::string> names;
  if (entry.VirtualAddress == 0) return names;
  const auto* exports =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  const auto* nameOffsets = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    names.emplace_back(reinterpret_cast<const char*>(base + nameOffsets[i]));
  }
  // Exports by ordinal only would have no name; count them too.
  for (DWORD i = exports->NumberOfNames; i < exports->NumberOfFunctions; ++i) names.push_back("#");
  return names;
}

bool CameraMutexExists() {
  HANDLE mutex = ::OpenMutexA(SYNCHRONIZE, FALSE, camera::CameraMutexName().c_str());
  if (mutex == nullptr) return false;
  ::CloseHandle(mutex);
  return true;
}

class PluginDllTest : public ::testing::Test {
protected:
  void SetUp() override {
    SimcamReset();
    char saved[MAX_PATH * 4];
    DWORD length = ::GetEnvironmentVariableA("TMP", saved, sizeof saved);
    if (length > 0 && length < sizeof saved) savedTmp = saved;
    ::SetEnvironmentVariableA("TMP", temp.path().c_str());
    ASSERT_FALSE(CameraMutexExists()) << "another program holds the camera mutex open";
    plugin.reset(::LoadLibraryA(kPluginName));
    ASSERT_NE(plugin, nullptr) << "error " << ::GetLastError();
    // Through void*: FARPROC's own type says nothing about the export's.
    create = reinterpret_cast<ExtCreateAccountServiceFunction>(
        reinterpret_cast<void*>(::GetProcAddress(plugin.get(), kCreateAccountServiceExport)));
    ASSERT_NE(create, nullptr);
  }
  void TearDown() override {
    SimcamReset();
    ::SetEnvironmentVariableA("TMP", savedTmp.empty() ? nullptr : savedTmp.c_str());
  }

  void AddPictures(const std::vector<int32_t>& ids) {
    for (int32_t id : ids) {
      const std::string name = "DSC_" + std::to_string(id) + ".JPG";
      SimcamAddPicture(id, name.c_str(), nullptr, image.data(), image.size());
    }
  }

  testing_support::TempFolder temp;
  std::string savedTmp;
  std::vector<unsigned char> image = std::vector<unsigned char>(3000, 0x5A);
  Library plugin;
  ExtCreateAccountServiceFunction create = nullptr;
};

TEST_F(PluginDllTest, ExportsOnlyItsEntriesAndLoadingTouchesNothing) {
  // The test build the tests load adds only the name of its camera lock; the shipped DLL's table
  // is checked by plugin_dll_exports.
  EXPECT_EQ(ExportedNames(plugin.get()),
            (std::vector<std::string>{"CameraPluginTestLockName", "CameraPluginTransferFailure",
                                      "ExtCreateAccountService"}));
  // The load notification neither opens the camera nor creates the lock.
  EXPECT_EQ(SimcamOpenCount(), 0u);
  EXPECT_FALSE(CameraMutexExists());
  Library second(::LoadLibraryA(kPluginName));
  EXPECT_EQ(second.get(), plugin.get());
}

TEST_F(PluginDllTest, HostListsTransfersAndDeletesThroughTheInterfaces) {
  AddPictures({7, -9, 11});
  std::unique_ptr<AccountService> service(create("0,0"));
  ASSERT_NE(service, nullptr);
  std::unique_ptr<Account> account(service->CreateAccount(0));
  ASSERT_NE(account, nullptr);
  ASSERT_EQ(account->GetItemCount(), 3);
  EXPECT_TRUE(CameraMutexExists());

  AccountItem* item = account->FindItem("-9");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item, account->GetItemAt(1));
  int word = -1;
  GlobalHandle thumbnail = item->GetThumbnail(0, &word, 0, 0);
  ASSERT_NE(thumbnail, nullptr);
  EXPECT_GE(::GlobalSize(thumbnail), 40u + 106u * 80u * 3u);
  char path[MAX_PATH];
  ASSERT_EQ(item->GetImageFile(path, sizeof path, 1, &word, 0, 0), 0);
  // Why a transfer failed reaches the host through the DLL it loaded, a loader's too.
  const auto failure = reinterpret_cast<camera::TransferFailureFunction>(
      reinterpret_cast<void*>(::GetProcAddress(plugin.get(), camera::kTransferFailureExport)));
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure(), CAMERA_TRANSFER_SUCCEEDED);
  char refused[MAX_PATH];
  EXPECT_EQ(item->GetImageFile(refused, sizeof refused, 0, &word, 0, 0), -1);
  EXPECT_EQ(failure(), CAMERA_TRANSFER_FAILED);
  WIN32_FILE_ATTRIBUTE_DATA file{};
  ASSERT_TRUE(::GetFileAttributesExA(path, GetFileExInfoStandard, &file));
  EXPECT_EQ(file.nFileSizeLow, image.size());
  // In this process's own folder inside the user's "imgtmp".
  const std::string downloaded = path;
  EXPECT_EQ(downloaded.rfind(temp.path() + "\\imgtmp\\run-", 0), 0u) << path;
  EXPECT_NE(downloaded.find("\\~im", temp.path().size() + 12), std::string::npos) << path;

  account->DeleteItem("7");
  EXPECT_EQ(account->GetItemCount(), 2);
  EXPECT_FALSE(SimcamHasPicture(7));

  // The service goes first; the account keeps the camera until it goes too.
  service.reset();
  EXPECT_TRUE(SimcamIsOpen());
  account.reset();
  EXPECT_FALSE(SimcamIsOpen());
  EXPECT_EQ(SimcamCloseCount(), 1u);
  EXPECT_EQ(::GetFileAttributesA(path), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(CameraMutexExists());
}

// Each module error is a C++ exception thrown in e300.dll; the plug-in's code must catch it, which
// in the 32-bit build needs the one shared unwinder.
TEST_F(PluginDllTest, ModuleErrorsAreCaughtInsideTheDll) {
  AddPictures({1});
  AccountService* service = create("1,2");
  ASSERT_NE(service, nullptr);
  Account* account = service->CreateAccount(0);
  ASSERT_NE(account, nullptr);
  AccountItem* item = account->GetItemAt(0);
  ASSERT_NE(item, nullptr);
  char path[MAX_PATH];
  int word = -1;

  SimcamFailOnCommand(0x60000006, 1);
  EXPECT_EQ(item->GetThumbnail(0, &word, 0, 0), nullptr);
  SimcamFailOnCommand(0x60000008, 1);
  EXPECT_EQ(item->GetImageFile(path, sizeof path, 1, &word, 0, 0), -1);
  EXPECT_GE(SimcamCommandCount(0x60000008), 1u);

  SimcamClearFaults();
  EXPECT_NE(item->GetThumbnail(0, &word, 0, 0), nullptr);
  EXPECT_EQ(item->GetImageFile(path, sizeof path, 1, &word, 0, 0), 0);

  DeleteHostObject(account);
  DeleteHostObject(service);
  EXPECT_FALSE(SimcamIsOpen());
}

TEST_F(PluginDllTest, ServiceFromAnyTextAndAccountsThatShareTheCamera) {
  AddPictures({3, 4});
  for (const char* text : {"0,0", "-5,70000", "", "no numbers", "12"}) {
    SCOPED_TRACE(text);
    AccountService* service = create(text);
    ASSERT_NE(service, nullptr);
    Account* first = service->CreateAccount(0);
    Account* second = service->CreateAccount(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetItemCount(), 2);
    EXPECT_EQ(second->GetItemCount(), 2);
    EXPECT_EQ(SimcamOpenCount(), 1u);
    DeleteHostObject(first);
    DeleteHostObject(service);
    EXPECT_TRUE(SimcamIsOpen());
    DeleteHostObject(second);
    EXPECT_FALSE(SimcamIsOpen());
    SimcamReset();
    AddPictures({3, 4});
  }
}

}  // namespace
