#include "catalogue/item_resource.h"

#include "platform/file.h"
#include "platform/global_memory.h"

namespace catalogue {

ItemResource::~ItemResource() {
  if (ownsBitmap != 0 && bitmap != nullptr) platform::GlobalFreeBlock(bitmap);
  if (deleteFile != 0 && !filePath.empty()) platform::DeleteFile(filePath);
}

void ItemResource::SetBitmap(GlobalHandle handle, int owns) {
  if (handle != bitmap) {
    if (ownsBitmap != 0 && bitmap != nullptr) platform::GlobalFreeBlock(bitmap);
    bitmap = handle;
  }
  ownsBitmap = owns;
}

void ItemResource::SetFile(std::string path, int deleteFlag) {
  if (path != filePath) {
    if (deleteFile != 0 && !filePath.empty()) platform::DeleteFile(filePath);
    filePath = std::move(path);
  }
  deleteFile = deleteFlag;
}

std::string ItemResource::GetFile() {
  if (!filePath.empty() && !platform::PathExists(filePath)) {
    // A status query can fail with the file still there (EIO, ENOMEM): once forgotten, a file of
    // ours would never be deleted, so it goes now. If it really vanished, this removes nothing.
    if (deleteFile != 0) platform::DeleteFile(filePath);
    filePath.clear();
  }
  return filePath;
}

}  // namespace catalogue
