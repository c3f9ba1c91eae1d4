// The minimal example module as its writer checks it: driven through its entry point alone, then
// through the real plug-in loaded the way a host loads it, then through camhost.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "account_service.h"
#include "camera_module.h"
#include "support/temp_folder.h"
#ifdef MINIMAL_MODULE_WITH_CAMHOST
#include "host/camhost_process.h"
#endif

namespace {

// The module's built-in pictures, as its source lists them.
struct BuiltInPicture {
  // Signed: the -7 entry makes the tests carry a negative ID through the module, the plug-in's
  // decimal text and camhost's listing.
  int32_t id;
  const char* name;
  // Red, green, blue, the order in which the module's thumbnail bytes are compared with it.
  unsigned char colour[3];
};
// The order matters: the tests use an index here both as the account's item position and as the
// index into ReferenceFor.
constexpr BuiltInPicture kPictures[] = {
    {101, "DSC_0101.JPG", {200, 40, 40}},
    {102, "DSC_0102.JPG", {40, 160, 60}},
    {-7, "DSC_0107.JPG", {30, 60, 220}},
};
constexpr size_t kDibHeaderBytes = 40;
// Each bitmap row is padded up to a multiple of four bytes: a width of 5 would give 15 bytes, (15
// + 3) / 4 * 4 = 16.
constexpr size_t kDibStride = (CAMERA_THUMBNAIL_WIDTH * 3 + 3) / 4 * 4;

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened gives an empty result, not an error, so callers first assert that
// the bytes they expect are not empty.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loaded once for the whole run, module first: the plug-in's load of "e300.dll" then finds it by
// its SONAME, as it finds the module camhost loads.
struct Libraries {
  // Members are initialised in declaration order, so moving this below the plug-in would reverse
  // the loads. A failed load leaves null, which the tests assert on.
  void* module = dlopen(MINIMAL_MODULE_PATH, RTLD_NOW | RTLD_GLOBAL);
  void* plugin = dlopen(CAMERA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
};
// The first call performs both loads; later calls return the same handles, which are not closed
// during the run.
const Libraries& Loaded() {
  static const Libraries libraries;
  return libraries;
}

// What a transfer delivered, as the data and completion callbacks see it.
struct Delivery {
  Bytes bytes;
  int completions = 0;
};
// Finds the Delivery through the item's dataWord and appends, so a transfer that arrives in
// several pieces ends up joined in order. The return value reports the whole piece as taken.
Word Collect(Word item, Word, Word data, Word byteCount, Word) {
  auto* delivery = reinterpret_cast<Delivery*>(reinterpret_cast<ModuleObject*>(item)->dataWord);
  const auto* begin = reinterpret_cast<const unsigned char*>(data);
  delivery->bytes.insert(delivery->bytes.end(), begin, begin + byteCount);
  return byteCount;
}
// Counts instead of setting a flag, so a second completion of the same transfer would show as 2.
Word Completed(Word word, Word) {
  ++reinterpret_cast<Delivery*>(word)->completions;
  return 0;
}

// One item command sent straight to the module, idled until it completes: the reference the
// plug-in's results are held against.
Delivery FetchDirectly(uint32_t command, int32_t pictureId) {
  // Opens module, source and item in turn, runs the command and closes the module, so each call is
  // a complete session of its own. Without an entry point the delivery comes back empty with no
  // completions.
  auto entry = reinterpret_cast<ModuleEntryFunction>(dlsym(Loaded().module, "MaidEntry"));
  Delivery delivery;
  if (entry == nullptr) return delivery;
  OpenParams params{};
  auto* module = reinterpret_cast<ModuleObject*>(
      entry(CAMERA_COMMAND_OPEN_MODULE, reinterpret_cast<Word>(&params), 0));
  int32_t sourceId = 0;
  // childIds holds an address as a word; only the first ID there is copied, so the transfer always
  // goes through the module's first source.
  std::memcpy(&sourceId, reinterpret_cast<const void*>(module->childIds), sizeof sourceId);
  Word source = entry(CAMERA_COMMAND_OPEN_SOURCE, reinterpret_cast<Word>(module),
                      reinterpret_cast<Word>(&sourceId));
  auto* item = reinterpret_cast<ModuleObject*>(
      entry(CAMERA_COMMAND_OPEN_ITEM, source, reinterpret_cast<Word>(&pictureId)));
  // With no item, as expected for ID 555, the transfer is skipped but the module is still closed,
  // and completions stays 0.
  if (item != nullptr) {
    // The callbacks and their words must be in place before the command is sent, since they are
    // the only way its bytes and completion reach the delivery.
    item->dataCallback = &Collect;
    item->dataWord = reinterpret_cast<Word>(&delivery);
    item->completionCallback = &Completed;
    item->completionWord = reinterpret_cast<Word>(&delivery);
    entry(command, reinterpret_cast<Word>(item), 0);
    // The limit turns a transfer that never completes into a result with 0 completions instead of
    // a test that hangs.
    for (int call = 0; call < 1000 && delivery.completions == 0; ++call) {
      entry(CAMERA_COMMAND_IDLE, reinterpret_cast<Word>(module), 0);
    }
  }
  // Closed before returning because the item still holds the address of the local delivery.
  entry(CAMERA_COMMAND_CLOSE_MODULE, reinterpret_cast<Word>(module), 0);
  return delivery;
}

// Each picture's thumbnail and file, fetched directly once, before the plug-in opens the module.
struct Reference {
  Bytes thumbnail;
  Bytes file;
};
const Reference& ReferenceFor(size_t index) {
  // The first call fetches all three pictures whatever the index, in six module sessions:
  // thumbnail, then file, for each. Later calls only look up the result, and the index must be
  // below 3.
  static const std::vector<Reference> references = [] {
    std::vector<Reference> fetched;
    for (const BuiltInPicture& picture : kPictures) {
      fetched.push_back({FetchDirectly(CAMERA_COMMAND_SEND_THUMBNAIL, picture.id).bytes,
                         FetchDirectly(CAMERA_COMMAND_SEND_IMAGE_FILE, picture.id).bytes});
    }
    return fetched;
  }();
  return references[index];
}

class MinimalModuleTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(Loaded().module, nullptr) << MINIMAL_MODULE_PATH;
    ASSERT_NE(Loaded().plugin, nullptr) << CAMERA_PLUGIN_PATH;
    // Called only to fill the cache. Left to the first comparison, the direct fetches would open
    // and close the module in the middle of the plug-in's session.
    ReferenceFor(0);
    auto create = reinterpret_cast<ExtCreateAccountServiceFunction>(
        dlsym(Loaded().plugin, kCreateAccountServiceExport));
    ASSERT_NE(create, nullptr);
    service.reset(create("0,0"));
    ASSERT_NE(service, nullptr);
    account.reset(service->CreateAccount(0));
    ASSERT_NE(account, nullptr);
  }

  // The service and account close the module; each test starts with every picture back.
  std::unique_ptr<AccountService> service;
  // Declared after the service so that it is destroyed first, as members go in reverse order.
  std::unique_ptr<Account> account;
};

TEST(MinimalModuleDirectTest, EveryTransferCompletesOnceFromIdle) {
  ASSERT_NE(Loaded().module, nullptr) << MINIMAL_MODULE_PATH;
  for (const BuiltInPicture& picture : kPictures) {
    SCOPED_TRACE(picture.name);
    const Delivery thumbnail = FetchDirectly(CAMERA_COMMAND_SEND_THUMBNAIL, picture.id);
    EXPECT_EQ(thumbnail.bytes.size(), size_t{CAMERA_THUMBNAIL_BYTES});
    EXPECT_EQ(thumbnail.completions, 1);
    const Delivery file = FetchDirectly(CAMERA_COMMAND_SEND_IMAGE_FILE, picture.id);
    EXPECT_EQ(file.completions, 1);
    // Fatal, because the checks below index from both ends and size() - 2 would wrap around on an
    // empty file.
    ASSERT_GT(file.bytes.size(), 4u);
    // A JPEG stream starts with the marker FF D8 and ends with FF D9, so these four checks catch a
    // file cut short at either end.
    EXPECT_EQ(file.bytes[0], 0xFF);
    EXPECT_EQ(file.bytes[1], 0xD8);
    EXPECT_EQ(file.bytes[file.bytes.size() - 2], 0xFF);
    EXPECT_EQ(file.bytes.back(), 0xD9);
    // Built from the iterator range so that zero bytes in the image do not end the text before the
    // name is found.
    const std::string text(file.bytes.begin(), file.bytes.end());
    EXPECT_NE(text.find(picture.name), std::string::npos);
  }
  // An ID the module never listed has no item.
  EXPECT_EQ(FetchDirectly(CAMERA_COMMAND_SEND_IMAGE_FILE, 555).completions, 0);
}

TEST_F(MinimalModuleTest, PluginListsTheNamesAndIds) {
  ASSERT_EQ(account->GetItemCount(), 3);
  for (int index = 0; index < 3; ++index) {
    char id[16];
    ASSERT_EQ(account->GetItemId(id, sizeof id, index), 0);
    EXPECT_EQ(std::to_string(kPictures[index].id), id);
    AccountItem* item = account->GetItemAt(index);
    ASSERT_NE(item, nullptr);
    char name[32];
    item->GetName(name, sizeof name);
    EXPECT_STREQ(name, kPictures[index].name);
  }
  // The account is named by the model the module gives its source.
  char camera[32] = "?";
  EXPECT_EQ(account->GetAccountText(camera, sizeof camera), 0);
  EXPECT_STREQ(camera, "Minimal camera");
}

TEST_F(MinimalModuleTest, PluginThumbnailsHoldTheModulesPixels) {
  for (size_t index = 0; index < std::size(kPictures); ++index) {
    const BuiltInPicture& picture = kPictures[index];
    SCOPED_TRACE(picture.name);
    const Bytes& rgb = ReferenceFor(index).thumbnail;
    ASSERT_EQ(rgb.size(), size_t{CAMERA_THUMBNAIL_BYTES});
    // Top half in the picture's colour, bottom half at half brightness: which way up it arrived.
    EXPECT_EQ(std::memcmp(rgb.data(), picture.colour, 3), 0);
    // The first byte of the last pixel is its red: for DSC_0101.JPG, 200 / 2 = 100.
    EXPECT_EQ(rgb[rgb.size() - 3], picture.colour[0] / 2);

    AccountItem* item = account->FindItem(std::to_string(picture.id).c_str());
    ASSERT_NE(item, nullptr);
    int word = -1;
    const auto* dib = static_cast<const unsigned char*>(item->GetThumbnail(0, &word, 0, 0));
    ASSERT_NE(dib, nullptr);
    int32_t width = 0;
    int32_t height = 0;
    // Width and height sit at byte offsets 4 and 8 of the header; both are asserted before the
    // loops rely on them for their pointer arithmetic.
    std::memcpy(&width, dib + 4, sizeof width);
    std::memcpy(&height, dib + 8, sizeof height);
    ASSERT_EQ(width, CAMERA_THUMBNAIL_WIDTH);
    ASSERT_EQ(height, CAMERA_THUMBNAIL_HEIGHT);
    // Bottom-up rows of blue-green-red pixels.
    size_t differing = 0;
    // y counts from the top of the picture, while the bitmap stores the bottom row first: y = 0
    // reads the last stored row, and the last y reads the one right after the header.
    for (int y = 0; y < CAMERA_THUMBNAIL_HEIGHT; ++y) {
      const unsigned char* row =
          dib + kDibHeaderBytes + (CAMERA_THUMBNAIL_HEIGHT - 1 - y) * kDibStride;
      for (int x = 0; x < CAMERA_THUMBNAIL_WIDTH; ++x) {
        // The module's rows are packed without padding, so the offset uses the plain width here
        // and kDibStride only for the bitmap.
        const unsigned char* sent = rgb.data() + (y * CAMERA_THUMBNAIL_WIDTH + x) * 3;
        const unsigned char* shown = row + x * 3;
        // Bytes 0 and 2 are compared crosswise because red and blue trade places. Counting the
        // mismatches gives one failure per picture instead of one per pixel.
        if (shown[0] != sent[2] || shown[1] != sent[1] || shown[2] != sent[0]) ++differing;
      }
    }
    EXPECT_EQ(differing, 0u);
  }
}

TEST_F(MinimalModuleTest, PluginImageFilesAreTheModulesBytes) {
  for (size_t index = 0; index < std::size(kPictures); ++index) {
    const BuiltInPicture& picture = kPictures[index];
    SCOPED_TRACE(picture.name);
    const Bytes& expected = ReferenceFor(index).file;
    ASSERT_FALSE(expected.empty());
    AccountItem* item = account->FindItem(std::to_string(picture.id).c_str());
    ASSERT_NE(item, nullptr);
    char path[1024];
    int word = -1;
    ASSERT_EQ(item->GetImageFile(path, sizeof path, 1, &word, 0, 0), 0);
    EXPECT_EQ(ReadFile(path), expected);
  }
}

TEST_F(MinimalModuleTest, PluginDeletesOneThenAll) {
  account->DeleteItem("102");
  // Checked before Refresh, so the plug-in's own list must already have dropped the picture.
  EXPECT_EQ(account->GetItemCount(), 2);
  // The module's own list no longer has it either.
  ASSERT_EQ(account->Refresh(), 0);
  ASSERT_EQ(account->GetItemCount(), 2);
  EXPECT_EQ(account->FindItem("102"), nullptr);
  EXPECT_NE(account->FindItem("101"), nullptr);
  EXPECT_NE(account->FindItem("-7"), nullptr);

  account->DeleteAllItems();
  EXPECT_EQ(account->GetItemCount(), 0);
  ASSERT_EQ(account->Refresh(), 0);
  EXPECT_EQ(account->GetItemCount(), 0);
}

#ifdef MINIMAL_MODULE_WITH_CAMHOST
TEST(MinimalModuleCamhostTest, ListsAndImportsEveryPicture) {
  using camhost_test::Outcome;
  using camhost_test::RunCamhost;
  const Outcome listed = RunCamhost({"--camera", MINIMAL_MODULE_PATH, "list"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  for (const BuiltInPicture& picture : kPictures) {
    // The trailing space keeps 101 from matching the start of a longer number.
    EXPECT_NE(listed.out.find(std::to_string(picture.id) + " "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(picture.name), std::string::npos) << listed.out;
  }
  EXPECT_NE(listed.out.find("3 pictures on Minimal camera\n"), std::string::npos) << listed.out;

  testing_support::TempFolder out;
  testing_support::TempFolder state;  // the import history, this test's own
  const Outcome imported =
      RunCamhost({"--camera", MINIMAL_MODULE_PATH, "import", "--out", out.path()},
                 {{"XDG_STATE_HOME", state.path()}});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  for (size_t index = 0; index < std::size(kPictures); ++index) {
    SCOPED_TRACE(kPictures[index].name);
    const Bytes& expected = ReferenceFor(index).file;
    // Without this, an empty reference would equal the empty result ReadFile gives for a picture
    // that was not imported.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ReadFile(out.Join(kPictures[index].name)), expected);
  }
}
#endif

}  // namespace
