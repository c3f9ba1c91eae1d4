#include "transfer/temp_image_path.h"

#include <mutex>

#include "platform/temp_directory.h"

namespace transfer {

namespace {

std::mutex counterMutex;
int16_t fileCounter = 0;

constexpr int16_t kSearchStep = 10;

int16_t Advance(int16_t value, int16_t step) {
  return static_cast<int16_t>(static_cast<uint16_t>(value) + static_cast<uint16_t>(step));
}

std::string FileName(int16_t value) {
  return kTempImagePrefix + std::to_string(value) + kTempImageSuffix;
}

}  // namespace

std::string TempImageFolder() {
  const char separator = platform::PathSeparator();
  std::string folder = platform::UserTempDirectory();
  if (folder.empty() || folder.back() != separator) folder += separator;
  folder += kTempImageFolderName;
  folder += separator;
  return folder;
}

TempImagePath MakeTempImagePath() {
  TempImagePath result;
  const std::string folderPath = TempImageFolder();
  result.folder = platform::OpenPrivateDirectory(folderPath).directory;

  std::lock_guard<std::mutex> guard(counterMutex);
  int16_t value = fileCounter;
  result.fileName = FileName(value);
  if (result.folder) {
    int tries = 1;
    while (platform::ExistsInDirectory(result.folder.get(), result.fileName)) {
      if (tries++ == kTempImageNameTries) {
        // Every name the counter reaches from here is taken.
        result.folder.reset();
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

void SetTempImageCounter(int16_t value) {
  std::lock_guard<std::mutex> guard(counterMutex);
  fileCounter = value;
}

int16_t TempImageCounter() {
  std::lock_guard<std::mutex> guard(counterMutex);
  return fileCounter;
}

}  // namespace transfer
