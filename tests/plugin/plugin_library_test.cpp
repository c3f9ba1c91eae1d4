// The plug-in as a host sees it: a shared library with two exports, used through include/ alone.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "account_service.h"
#include "camera_contract.h"
#include "modules/simcam/simcam_control.h"

namespace {

// Takes a path relative to CAMERA_TEST_BINARY_DIR, or to the current folder when that is unset.
// The result holds a slash in either case, so dlopen takes it as a path and does not search the
// library folders.
std::string BuiltFile(const std::string& path) {
  const char* dir = std::getenv("CAMERA_TEST_BINARY_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/" + path;
}

// The plug-in as shipped, and its test build, which the tests load for everything else.
std::string ShippedPluginPath() { return BuiltFile("plugin/camera_plugin.so"); }
std::string PluginPath() { return BuiltFile("plugin/for-tests/camera_plugin.so"); }

TEST(PluginLibraryTest, ExportsExactlyTheCreationAndTransferFailureFunctions) {
  const std::string command = "nm -D --defined-only '" + ShippedPluginPath() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    // A line of nm ends in a space, the name and the newline, so the text after the last space is
    // the name with its newline. The names come sorted, which lets one string comparison settle
    // both which symbols there are and that there are no others.
    symbols += text.substr(text.rfind(' ') + 1);
  }
  // A failed nm must not pass for a short list of exports.
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(symbols, "CameraPluginTransferFailure\nExtCreateAccountService\n");
}

// unique_ptr calls this for a non-null handle only, so a failed dlopen never reaches dlclose.
struct LibraryCloser {
  void operator()(void* library) const { dlclose(library); }
};

TEST(PluginLibraryTest, HostListsFindsAndDeletesThroughTheInterfaces) {
  SimcamReset();
  const unsigned char image[] = {0xFF, 0xD8, 0xFF, 0xD9};
  SimcamAddPicture(7, "A.JPG", nullptr, image, sizeof image);
  // A negative ID, so that its sign has to survive the trip through text in GetItemId, FindItem
  // and DeleteItem.
  SimcamAddPicture(-9, "B.JPG", nullptr, image, sizeof image);
  SimcamAddPicture(11, "C.JPG", nullptr, image, sizeof image);

  std::unique_ptr<void, LibraryCloser> library(dlopen(PluginPath().c_str(), RTLD_NOW | RTLD_LOCAL));
  ASSERT_NE(library, nullptr) << dlerror();
  auto create = reinterpret_cast<ExtCreateAccountServiceFunction>(
      dlsym(library.get(), kCreateAccountServiceExport));
  ASSERT_NE(create, nullptr);

  AccountService* service = create("0,0");
  ASSERT_NE(service, nullptr);
  Account* account = service->CreateAccount(0);
  ASSERT_NE(account, nullptr);
  ASSERT_EQ(account->GetItemCount(), 3);

  char id[16];
  ASSERT_EQ(account->GetItemId(id, sizeof id, 1), 0);
  EXPECT_STREQ(id, "-9");
  AccountItem* found = account->FindItem("-9");
  ASSERT_NE(found, nullptr);
  char name[32];
  found->GetName(name, sizeof name);
  EXPECT_STREQ(name, "B.JPG");
  // Lookup by ID and by index must give the same object, not two for one picture.
  EXPECT_EQ(found, account->GetItemAt(1));

  // Why this thread's last transfer failed, through the library's own export.
  auto failure = reinterpret_cast<camera::TransferFailureFunction>(
      dlsym(library.get(), camera::kTransferFailureExport));
  ASSERT_NE(failure, nullptr);
  char path[1024];
  int word = -1;
  ASSERT_EQ(found->GetImageFile(path, sizeof path, 1, &word, 0, 0), 0);
  EXPECT_EQ(failure(), CAMERA_TRANSFER_SUCCEEDED);
  // Set only after the image transfer has succeeded, so the reported reason has to change from
  // succeeded to failed.
  SimcamFailOnCommand(camera::kCommandSendThumbnail, 0);
  EXPECT_EQ(found->GetThumbnail(0, &word, 0, 0), nullptr);
  EXPECT_EQ(failure(), CAMERA_TRANSFER_FAILED);

  account->DeleteItem("-9");
  EXPECT_EQ(account->GetItemCount(), 2);
  EXPECT_FALSE(SimcamHasPicture(-9));
  EXPECT_EQ(account->FindItem("-9"), nullptr);
  // Reading the list again must not bring the deleted picture back.
  EXPECT_EQ(account->Refresh(), 0);
  EXPECT_EQ(account->GetItemCount(), 2);

  // Both objects go before the library handle leaves scope, since their code lives in the library
  // that it unloads.
  DeleteHostObject(account);
  DeleteHostObject(service);
  EXPECT_FALSE(SimcamIsOpen());
  SimcamReset();
}

// Which lock files the plug-in made when it opened an account, in a child whose home folder (and
// so the camera lock's folder) is a fresh tmpfs of its own: 1 for the real lock's, 2 for the
// variable's, 64 and up when the child could not look.
int LockFilesMadeBy(const std::string& plugin, const char* variableName) {
  // The mounts and the variable stay in the child, and its exit status carries the answer back.
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const struct passwd* user = getpwuid(geteuid());
    // The order matters: the new namespace comes first, then its mounts are made private, so that
    // the tmpfs over the home folder does not spread to the rest of the system.
    if (user == nullptr || unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", user->pw_dir, "tmpfs", 0, "mode=0700") != 0) {
      // _exit skips the exit handlers and stdio buffers copied from the parent.
      _exit(77);
    }
    setenv("CAMERA_TEST_LOCK_NAME", variableName, 1);
    void* library = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) _exit(64);
    auto create = reinterpret_cast<ExtCreateAccountServiceFunction>(
        dlsym(library, kCreateAccountServiceExport));
    AccountService* service = create != nullptr ? create("0,0") : nullptr;
    Account* account = service != nullptr ? service->CreateAccount(0) : nullptr;
    if (account == nullptr) _exit(65);
    // A lock file is the lock's name, then ".lock" (".ilp32.lock" in a 32-bit program).
    DIR* folder = opendir((std::string(user->pw_dir) + "/.camera-plugin").c_str());
    if (folder == nullptr) _exit(66);
    // The dot ends the name, so both suffixes match but a longer lock name with the same beginning
    // does not.
    const std::string real = std::string(camera::kCameraLockName) + ".";
    const std::string fromVariable = std::string(variableName) + ".";
    // Two bits: a plug-in that made both files gives 1 | 2 = 3, which neither expected value
    // matches.
    int made = 0;
    while (const struct dirent* entry = readdir(folder)) {
      const std::string name = entry->d_name;
      if (name.rfind(real, 0) == 0) made |= 1;
      if (name.rfind(fromVariable, 0) == 0) made |= 2;
    }
    closedir(folder);
    _exit(made);
  }
  int status = 0;
  // A child ended by a signal has no exit status and gives -1, which no case expects.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(PluginLibraryTest, ShippedPluginTakesTheOneLockOfTheUserWhateverTheEnvironmentSays) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace of its own";
  struct Case {
    const char* what;
    std::string plugin;
    int made;
  };
  const Case cases[] = {
      {"the shipped plug-in", ShippedPluginPath(), 1},
      {"the test build", PluginPath(), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimcamReset();
    const unsigned char image[] = {0xFF, 0xD8, 0xFF, 0xD9};
    // Added before the fork, so the child starts with this picture in its copy of the memory.
    SimcamAddPicture(1, "A.JPG", nullptr, image, sizeof image);
    const int made = LockFilesMadeBy(c.plugin, "camera-lock-from-the-environment");
    // The skip returns from the whole test, so the remaining builds are not tried either.
    if (made == 77) GTEST_SKIP() << "no mount namespace to be had";
    EXPECT_EQ(made, c.made);
  }
}

}  // namespace
