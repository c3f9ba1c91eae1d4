// The plug-in as a host sees it: a shared library with one export, used through include/ alone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "account_service.h"
#include "modules/simcam/simcam_control.h"

namespace {

std::string PluginPath() {
  const char* dir = std::getenv("CAMERA_TEST_BINARY_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/plugin/camera_plugin.so";
}

TEST(PluginLibraryTest, ExportsExactlyTheCreationFunction) {
  const std::string command = "nm -D --defined-only '" + PluginPath() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    symbols += text.substr(text.rfind(' ') + 1);
  }
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(symbols, "ExtCreateAccountService\n");
}

struct LibraryCloser {
  void operator()(void* library) const { dlclose(library); }
};

TEST(PluginLibraryTest, HostListsFindsAndDeletesThroughTheInterfaces) {
  SimcamReset();
  const unsigned char image[] = {0xFF, 0xD8, 0xFF, 0xD9};
  SimcamAddPicture(7, "A.JPG", nullptr, image, sizeof image);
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
  EXPECT_EQ(found, account->GetItemAt(1));

  account->DeleteItem("-9");
  EXPECT_EQ(account->GetItemCount(), 2);
  EXPECT_FALSE(SimcamHasPicture(-9));
  EXPECT_EQ(account->FindItem("-9"), nullptr);
  EXPECT_EQ(account->Refresh(), 0);
  EXPECT_EQ(account->GetItemCount(), 2);

  DeleteHostObject(account);
  DeleteHostObject(service);
  EXPECT_FALSE(SimcamIsOpen());
  SimcamReset();
}

}  // namespace
