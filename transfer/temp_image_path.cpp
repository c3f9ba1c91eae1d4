#include "transfer/temp_image_path.h"

#include <memory>
#include <mutex>
#include <vector>

#include "platform/process_folder.h"
#include "platform/temp_directory.h"

namespace transfer {

namespace {

constexpr int16_t kSearchStep = 10;

int16_t Advance(int16_t value, int16_t step) {
  return static_cast<int16_t>(static_cast<uint16_t>(value) + static_cast<uint16_t>(step));
}

std::string FileName(int16_t value) {
  return kTempImagePrefix + std::to_string(value) + kTempImageSuffix;
}

// Where this process's downloads go for one temporary directory (hosts may change TMP between
// downloads: each value gets its own).
struct ImageFolder {
  // TempImageFolder() as it was when this folder was made.
  std::string userFolderPath;
  // The folder actually used: userFolderPath, or a fresh one when that was refused.
  std::string path;
  platform::Directory userFolder;
  platform::ProcessFolder own;

  std::string OwnPath() const {
    return path + platform::ProcessFolderName(own.get()) + platform::PathSeparator();
  }
};

// Guards everything below.
std::mutex folderMutex;
int16_t fileCounter = 0;
// Live until the library is unloaded; their destruction removes this process's empty folders. A
// folder someone removed is retired rather than freed: a download on another thread may still be
// about to create its file there (and fails then, as it should).
std::vector<std::unique_ptr<ImageFolder>> folders;
std::vector<std::unique_ptr<ImageFolder>> retiredFolders;

// Opens the user's folder, or, when something there is refused (another user's folder, a link, a
// file: planted or left by someone else), a fresh folder of this user's own beside it.
std::unique_ptr<ImageFolder> MakeImageFolder(const std::string& userFolderPath) {
  auto folder = std::make_unique<ImageFolder>();
  folder->userFolderPath = userFolderPath;
  platform::Result<platform::Directory, platform::DirectoryError> opened =
      platform::OpenPrivateDirectory(userFolderPath);
  if (opened.ok()) {
    folder->path = userFolderPath;
    folder->userFolder = std::move(opened).value();
  } else if (opened.error().refused) {
    const std::string prefix =
        std::string(kTempImageFolderName) + platform::PerUserFolderSuffix() + "-";
    platform::Result<platform::FreshDirectory> fresh =
        platform::CreateFreshPrivateDirectory(platform::UserTempDirectory(), prefix);
    if (!fresh.ok()) return nullptr;
    folder->path = fresh->path + platform::PathSeparator();
    folder->userFolder = std::move(fresh->directory);
  } else {
    return nullptr;
  }
  platform::RemoveDeadProcessFolders(folder->userFolder.get());
  platform::Result<platform::ProcessFolder> created =
      platform::CreateProcessFolder(folder->userFolder.get());
  if (!created.ok()) return nullptr;
  folder->own = std::move(created).value();
  return folder;
}

// The folder for the temporary directory as set now; made on first use, and again when someone
// removed it. Null when none can be had: a later call tries again.
ImageFolder* CurrentImageFolder() {
  const std::string userFolderPath = TempImageFolder();
  for (auto it = folders.begin(); it != folders.end(); ++it) {
    if ((*it)->userFolderPath != userFolderPath) continue;
    if (platform::ProcessFolderStillThere((*it)->own.get())) return it->get();
    retiredFolders.push_back(std::move(*it));
    folders.erase(it);
    break;
  }
  std::unique_ptr<ImageFolder> made = MakeImageFolder(userFolderPath);
  if (!made) return nullptr;
  folders.push_back(std::move(made));
  return folders.back().get();
}

}  // namespace

std::string TempImageFolder() {
  const char separator = platform::PathSeparator();
  std::string folder = platform::UserTempDirectory();
  if (folder.empty() || folder.back() != separator) folder += separator;
  folder += kTempImageFolderName;
  folder += platform::PerUserFolderSuffix();
  folder += separator;
  return folder;
}

std::string ProcessTempImageFolder() {
  std::lock_guard<std::mutex> guard(folderMutex);
  ImageFolder* folder = CurrentImageFolder();
  return folder != nullptr ? folder->OwnPath() : std::string();
}

TempImagePath MakeTempImagePath() {
  TempImagePath result;
  std::lock_guard<std::mutex> guard(folderMutex);
  ImageFolder* folder = CurrentImageFolder();
  if (folder != nullptr) result.folder = platform::ProcessFolderDirectory(folder->own.get());
  const std::string folderPath = folder != nullptr ? folder->OwnPath() : TempImageFolder();

  int16_t value = fileCounter;
  result.fileName = FileName(value);
  if (result.folder) {
    int tries = 1;
    while (platform::ExistsInDirectory(result.folder, result.fileName)) {
      if (tries++ == kTempImageNameTries) {
        // Every name the counter reaches from here is taken.
        result.folder = nullptr;
        break;
      }
      value = Advance(value, kSearchStep);
      result.fileName = FileName(value);
    }
  }
  fileCounter = Advance(value, 1);
  result.path = folderPath + result.fileName;
  return result;
}

// Where the next search starts, set and read by the tests (declared in their own header), which
// need names from a known place.
void SetTempImageCounter(int16_t value) {
  std::lock_guard<std::mutex> guard(folderMutex);
  fileCounter = value;
}

int16_t TempImageCounter() {
  std::lock_guard<std::mutex> guard(folderMutex);
  return fileCounter;
}

}  // namespace transfer
