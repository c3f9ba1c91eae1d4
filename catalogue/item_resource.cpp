#include "catalogue/item_resource.h"

#include "platform/file.h"
#include "platform/global_memory.h"

namespace catalogue {

namespace {

// A file of ours that cannot be deleted stays behind in the temporary folder; nobody waits for it
// and nobody can be told.
void DeleteOwnFile(const std::string& path) { static_cast<void>(platform::DeleteFile(path)); }

}  // namespace

ItemResource::~ItemResource() {
  if (ownsBitmap != 0 && bitmap != nullptr) platform::GlobalFreeBlock(bitmap);
  if (deleteFile != 0 && !filePath.empty()) DeleteOwnFile(filePath);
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
    if (deleteFile != 0 && !filePath.empty()) DeleteOwnFile(filePath);
    filePath = std::move(path);
  }
  deleteFile = deleteFlag;
}

std::string ItemResource::GetFile() {
  if (!filePath.empty() && !platform::PathExists(filePath)) {
    // A status query can fail with the file still there (EIO, ENOMEM): once forgotten, a file of
    // ours would never be deleted, so it goes now. If it really vanished, this removes nothing.
    if (deleteFile != 0) DeleteOwnFile(filePath);
    filePath.clear();
  }
  return filePath;
}

}  // namespace catalogue
