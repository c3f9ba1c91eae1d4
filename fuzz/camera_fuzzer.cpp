// Fuzz target: a camera module made from the input. The input decides the module's and source's
// child counts and lists, each item object's capability entries (or no item at all), the pieces
// that every transfer delivers and when it completes, and the entry call that raises an error;
// then the plug-in creates an account on it and runs a sequence of thumbnails, downloads,
// deletions and refreshes the input chooses. The plug-in must never crash, read or write out of
// bounds or leak, and whatever it reports as a success must match what the module delivered.
//
// The module keeps the promises the interface makes it keep and nothing more: its lists hold at
// least count - 1 names and IDs, its names end in NUL, its callbacks are called only when set,
// and every operation completes. Within those, anything goes.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "camera_module.h"
#include "faults/private_lock.h"
#include "platform/named_mutex.h"
#include "platform/system_calls.h"
#include "platform/system_calls_posix.h"
#include "plugin/camera_account_service.h"
#include "transfer/temp_image_path.h"
#include "transfer/thumbnail_acquisition.h"
#include "transfer/thumbnail_dib.h"

namespace {

using namespace camera;

// Reads the input front to back; past its end every value is 0.
class Input {
public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool Bool() { return (Byte() & 1) != 0; }
  int32_t Int32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
    return static_cast<int32_t>(value);
  }
  // 0 ... limit - 1.
  size_t Below(size_t limit) {
    const size_t value = static_cast<size_t>(Byte()) | static_cast<size_t>(Byte()) << 8;
    return limit == 0 ? 0 : value % limit;
  }
  bool Exhausted() const { return at_ >= size_; }

private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "camera_fuzzer: %s\n", what);
  std::abort();
}

// --- The module -------------------------------------------------------------------------------

constexpr size_t kMaxChildren = 40;
constexpr size_t kMaxCapabilities = 8;
constexpr size_t kMaxTransferBytes = 3 * camera::kThumbnailBytes;
constexpr int kMaxIdlesPerOperation = 48;

struct Item {
  ModuleObject object{};
  std::vector<CapabilityEntry> capabilities;
  int32_t id = 0;
};

struct Operation {
  Item* item;
  uint32_t command;
  size_t bytesLeft;
  int idlesLeft;
};

class FakeModule {
public:
  explicit FakeModule(Input& input) : input_(input) {}

  Word Entry(uint32_t command, Word object, Word data) {
    ++calls_;
    if (command == kCommandCloseModule) ++closes_;
    if (command == kCommandSendImageFile) ++imageSends_;
    if (failAt_ != 0 && calls_ == failAt_) throw std::runtime_error("fake module: fault");
    switch (command) {
      case kCommandOpenModule:
        return OpenModule();
      case kCommandOpenSource:
        Check(object == Address(module_.get()) && data != 0, "source opened on a wrong object");
        return input_.Byte() % 8 == 0 ? 0 : Address(source_.get());
      case kCommandOpenItem:
        Check(object == Address(source_.get()) && data != 0, "item opened on a wrong object");
        return OpenItem(data);
      case kCommandDeleteAll:
        Check(object == Address(source_.get()), "delete-all on a wrong object");
        return 0;
      case kCommandApplyCapability:
      case kCommandSendThumbnail:
      case kCommandSendImageFile:
      case kCommandDeleteItem:
        Start(command, object);
        return 0;
      case kCommandIdle:
        Check(object == Address(module_.get()), "idle on a wrong object");
        Idle();
        return 0;
      case kCommandCloseModule:
        Check(object == Address(module_.get()), "close on a wrong object");
        return 0;
      default:
        Check(false, "unknown command");
        return 0;
    }
  }

  // What the last image transfer delivered, and whether it completed.
  const std::vector<unsigned char>& LastImage() const { return lastImage_; }
  const std::vector<unsigned char>& LastThumbnail() const { return lastThumbnail_; }
  bool ThumbnailSent() const { return thumbnailCompleted_; }
  void ForgetTransfers() {
    lastImage_.clear();
    lastThumbnail_.clear();
    thumbnailCompleted_ = false;
  }
  int ImageSends() const { return imageSends_; }
  // What the plug-in can list: nothing without IDs to name the pictures by.
  size_t Listed() const { return ids_ ? listed_ : 0; }
  // What a host should read as the account's text: the module's name, cut as the plug-in cuts it.
  std::string ExpectedName() const {
    return moduleName_.substr(0, std::min(moduleName_.size(), camera::kCameraNameLimit));
  }
  bool Opened() const { return opened_; }
  int Closes() const { return closes_; }

  void Build() {
    failAt_ = input_.Byte() % 4 == 0 ? input_.Byte() : 0;
    // The module object: its first child ID is all the plug-in reads.
    module_ = std::make_unique<ModuleObject>();
    module_->count = static_cast<int8_t>(input_.Byte());
    moduleIds_.assign(1, input_.Int32());
    module_->childIds = input_.Byte() % 8 == 0 ? 0 : Address(moduleIds_.data());
    // The module's own name for its camera, made from the child ID read just now rather than from
    // more input, so that earlier inputs keep their meaning: none, or up to twice the plug-in's
    // cut.
    const uint32_t naming = static_cast<uint32_t>(moduleIds_[0]);
    if (naming % 5 != 0) {
      const size_t length = (naming / 5) % (2 * camera::kCameraNameLimit + 2);
      moduleName_.clear();
      for (size_t i = 0; i < length; ++i) moduleName_.push_back(static_cast<char>('A' + i % 26));
      moduleNames_ = std::make_unique<char[]>(length + 1);
      std::memcpy(moduleNames_.get(), moduleName_.c_str(), length + 1);
      module_->list = Address(moduleNames_.get());
    }

    source_ = std::make_unique<ModuleObject>();
    const int32_t count =
        input_.Byte() % 8 == 0 ? input_.Int32() : static_cast<int32_t>(input_.Below(kMaxChildren));
    source_->count = count;
    listed_ = count > 1 ? std::min<size_t>(static_cast<size_t>(count) - 1, kMaxChildren) : 0;
    // Lists as long as the count promises, and not one element longer, so that a read past them
    // is caught; a count too large to back with lists is cut to what the module lists.
    if (count > 1 && static_cast<size_t>(count) - 1 > kMaxChildren) {
      source_->count = static_cast<int32_t>(kMaxChildren + 1);
    }
    if (input_.Byte() % 8 != 0) {
      ids_ = std::make_unique<int32_t[]>(listed_);
      for (size_t i = 0; i < listed_; ++i) {
        // Often one of a few values, so that IDs repeat.
        ids_[i] = input_.Bool() ? static_cast<int32_t>(input_.Byte() % 4) : input_.Int32();
      }
      source_->childIds = Address(ids_.get());
    }
    if (input_.Byte() % 8 != 0) {
      std::string block;
      for (size_t i = 0; i < listed_; ++i) {
        const size_t length = input_.Below(12);
        for (size_t k = 0; k < length; ++k) block.push_back(static_cast<char>(input_.Byte() | 1));
        block.push_back('\0');
      }
      names_ = std::make_unique<char[]>(block.size());
      std::memcpy(names_.get(), block.data(), block.size());
      source_->list = Address(names_.get());
    }
  }

private:
  static Word Address(const void* object) { return reinterpret_cast<Word>(object); }

  Word OpenModule() {
    opened_ = true;
    return Address(module_.get());
  }

  Word OpenItem(Word data) {
    if (input_.Byte() % 8 == 0) return 0;
    auto item = std::make_unique<Item>();
    std::memcpy(&item->id, reinterpret_cast<const void*>(data), sizeof item->id);
    const int count = static_cast<int>(input_.Byte() % (kMaxCapabilities + 3)) - 2;
    item->object.count = count;
    if (count > 0) {
      item->capabilities.resize(static_cast<size_t>(count));
      for (CapabilityEntry& entry : item->capabilities) {
        std::memset(&entry, 0, sizeof entry);
        entry.id = input_.Bool() ? kThumbnailCapability : static_cast<uint32_t>(input_.Int32());
      }
      item->object.list = Address(item->capabilities.data());
    }
    // Stale callbacks that the plug-in must overwrite.
    item->object.dataCallback = reinterpret_cast<ModuleDataCallback>(0x10);
    item->object.completionCallback = reinterpret_cast<ModuleCompletionCallback>(0x20);
    items_.push_back(std::move(item));
    return Address(&items_.back()->object);
  }

  void Start(uint32_t command, Word object) {
    Item* item = nullptr;
    for (const auto& candidate : items_) {
      if (Address(&candidate->object) == object) item = candidate.get();
    }
    Check(item != nullptr, "an operation on something that is no item");
    size_t bytes = 0;
    if (command == kCommandSendThumbnail) {
      bytes = input_.Below(kMaxTransferBytes);
      lastThumbnail_.clear();
      thumbnailCompleted_ = false;
    } else if (command == kCommandSendImageFile) {
      bytes = input_.Below(kMaxTransferBytes);
      lastImage_.clear();
    }
    pending_.push_back({item, command, bytes, 1 + static_cast<int>(input_.Below(4))});
  }

  void Idle() {
    if (pending_.empty()) return;
    Operation& operation = pending_.front();
    ModuleObject& object = operation.item->object;
    if (operation.bytesLeft > 0) {
      const size_t piece = std::min(operation.bytesLeft, 1 + input_.Below(9000));
      std::vector<unsigned char> bytes(piece);
      for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(seed_ = seed_ * 37 + 11);
      operation.bytesLeft -= piece;
      // Only what reaches a callback counts as sent: a transfer left over from an operation that
      // ended in an error finds its item's callbacks cleared.
      if (object.dataCallback != nullptr) {
        std::vector<unsigned char>& record =
            operation.command == kCommandSendThumbnail ? lastThumbnail_ : lastImage_;
        record.insert(record.end(), bytes.begin(), bytes.end());
        object.dataCallback(Address(&object), 0, Address(bytes.data()), piece, 0);
      }
      if (++idles_ < kMaxIdlesPerOperation || operation.bytesLeft == 0) return;
    }
    // Completes after its idles, or at once when the input has nothing more to say.
    if (--operation.idlesLeft > 0 && !input_.Exhausted() && operation.bytesLeft == 0) return;
    const Operation done = operation;
    pending_.pop_front();
    idles_ = 0;
    if (done.command == kCommandSendThumbnail) thumbnailCompleted_ = true;
    if (done.item->object.completionCallback != nullptr) {
      done.item->object.completionCallback(done.item->object.completionWord, 0);
    }
  }

  Input& input_;
  uint64_t calls_ = 0;
  uint64_t failAt_ = 0;
  bool opened_ = false;
  int closes_ = 0;
  int imageSends_ = 0;
  std::unique_ptr<ModuleObject> module_;
  std::vector<int32_t> moduleIds_;
  std::string moduleName_;
  std::unique_ptr<char[]> moduleNames_;
  std::unique_ptr<ModuleObject> source_;
  size_t listed_ = 0;
  std::unique_ptr<int32_t[]> ids_;
  std::unique_ptr<char[]> names_;
  std::vector<std::unique_ptr<Item>> items_;
  std::deque<Operation> pending_;
  int idles_ = 0;
  unsigned char seed_ = 1;
  std::vector<unsigned char> lastImage_;
  std::vector<unsigned char> lastThumbnail_;
  bool thumbnailCompleted_ = false;
};

FakeModule* currentModule = nullptr;

Word FakeEntry(uint32_t command, Word object, Word data) {
  return currentModule->Entry(command, object, data);
}

// The plug-in finds the fake where it looks for the maker's module.
int fakeLibrary;
void* FakeDlopen(const char*, int) { return &fakeLibrary; }
void* FakeDlsym(void* library, const char* name) {
  return library == &fakeLibrary && std::strcmp(name, kModuleEntryName) == 0
             ? reinterpret_cast<void*>(&FakeEntry)
             : nullptr;
}
int FakeDlclose(void*) { return 0; }

std::string temporaryFolder;
// This process's own download folder under temporaryFolder, where every download goes.
std::string imageFolder;

void RemoveTemporaryFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(temporaryFolder, ignored);
  unlink(faults::CurrentPrivateLock().path.c_str());
}

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  std::string pattern =
      access("/dev/shm", W_OK) == 0 ? "/dev/shm/camera-fuzz-XXXXXX" : "/tmp/camera-fuzz-XXXXXX";
  Check(mkdtemp(pattern.data()) != nullptr, "no temporary folder");
  setenv("TMP", pattern.c_str(), 1);
  temporaryFolder = pattern;
  imageFolder = transfer::ProcessTempImageFolder();
  Check(!imageFolder.empty(), "no download folder");
  faults::UsePrivateLock();
  platform::ReplaceSystemCall<platform::SystemCall::kDlopen>(&FakeDlopen);
  platform::ReplaceSystemCall<platform::SystemCall::kDlsym>(&FakeDlsym);
  platform::ReplaceSystemCall<platform::SystemCall::kDlclose>(&FakeDlclose);
  std::atexit(RemoveTemporaryFolder);
}

size_t FilesInImageFolder() {
  size_t count = 0;
  if (DIR* dir = opendir(imageFolder.c_str())) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

bool CameraLockIsFree() {
  bool free = false;
  std::thread probe([&free] {
    platform::OpenMutexResult opened =
        platform::CreateNamedMutex(camera::CameraMutexName().c_str());
    if (!opened.ok()) return;
    const platform::WaitResult waited = platform::WaitForNamedMutex(opened->get(), 0);
    free = waited.ok() && (*waited == platform::WaitStatus::kSignalled ||
                           *waited == platform::WaitStatus::kAbandoned);
    if (free) static_cast<void>(platform::ReleaseNamedMutex(opened->get()));
  });
  probe.join();
  return free;
}

std::vector<unsigned char> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bitmap's pixels back in the camera's order: RGB, top row first.
std::vector<unsigned char> PixelsOf(GlobalHandle bitmap) {
  const auto* bytes = static_cast<const unsigned char*>(bitmap);
  const size_t stride = transfer::DibStride(camera::kThumbnailWidth);
  std::vector<unsigned char> rgb;
  for (int y = 0; y < camera::kThumbnailHeight; ++y) {
    const unsigned char* row =
        bytes + transfer::kDibHeaderSize + (camera::kThumbnailHeight - 1 - y) * stride;
    for (int x = 0; x < camera::kThumbnailWidth; ++x) {
      rgb.insert(rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
  }
  return rgb;
}

void RunOperations(Input& input, FakeModule& module, Account& account) {
  for (int step = 0; step < 8 && !input.Exhausted(); ++step) {
    const int count = account.GetItemCount();
    const int position = static_cast<int>(input.Below(static_cast<size_t>(count) + 2)) - 1;
    AccountItem* picture = account.GetItemAt(position);
    module.ForgetTransfers();
    switch (input.Byte() % 6) {
      case 0:
        if (picture != nullptr) {
          GlobalHandle bitmap = picture->GetThumbnail(0, nullptr, 0, 0);
          if (bitmap != nullptr && module.ThumbnailSent()) {
            // What came, in order, cut to the bitmap; black where nothing came.
            std::vector<unsigned char> expected(camera::kThumbnailBytes, 0);
            const std::vector<unsigned char>& sent = module.LastThumbnail();
            std::copy_n(sent.begin(), std::min(sent.size(), expected.size()), expected.begin());
            Check(PixelsOf(bitmap) == expected, "the thumbnail differs from what was sent");
          }
        }
        break;
      case 1:
        if (picture != nullptr) {
          char path[512];
          const int sends = module.ImageSends();
          // A file the picture already held was checked when it came.
          if (picture->GetImageFile(path, sizeof path, 1, nullptr, 0, 0) == 0 &&
              module.ImageSends() != sends) {
            Check(ReadFile(path) == module.LastImage(), "the file differs from what was sent");
          }
        }
        break;
      case 2:
        account.DeleteItemAt(position);
        Check(account.GetItemCount() == count || account.GetItemCount() == count - 1,
              "a deletion removed more than one picture");
        break;
      case 3: {
        const int result = account.Refresh();
        Check(result == 0 || result == -1, "Refresh gave neither 0 nor -1");
        Check(result == -1 || account.GetItemCount() == static_cast<int>(module.Listed()),
              "Refresh listed something other than the source");
        break;
      }
      case 4:
        account.DeleteAllItems();
        break;
      default: {
        char id[16];
        if (account.GetItemId(id, sizeof id, position) == 0) {
          Check(account.FindItem(id) != nullptr || picture == nullptr,
                "a listed ID finds no picture");
        }
        break;
      }
    }
    Check(CameraLockIsFree(), "the camera lock was left held");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  Input input(data, size);
  FakeModule module(input);
  module.Build();
  currentModule = &module;
  {
    // Short limits: a module input that goes silent, or sends no data, ends its wait soon.
    plugin::CameraAccountService service(0, 0, 1000, 2000, 2000);
    std::unique_ptr<Account> account(service.CreateAccount(0));
    if (account) {
      Check(account->GetItemCount() == 0 ||
                account->GetItemCount() == static_cast<int>(module.Listed()),
            "the account lists something other than the source");
      std::array<char, 2 * camera::kCameraNameLimit> text;
      text.fill('x');
      // Empty only on an account whose camera did not open (which then lists nothing).
      const bool textRead =
          account->GetAccountText(text.data(), static_cast<int>(text.size())) == 0;
      const std::string shown(text.data());
      Check(textRead &&
                (shown == module.ExpectedName() || (shown.empty() && account->GetItemCount() == 0)),
            "the account's text is not the module's name for its camera");
      RunOperations(input, module, *account);
    }
  }
  Check(FilesInImageFolder() == 0, "a temporary file outlived its account");
  Check(module.Closes() == (module.Opened() ? 1 : 0), "the module was not closed exactly once");
  currentModule = nullptr;
  return 0;
}
