// What a picture has already fetched from the camera: a bitmap it may own and a file it may delete.
#pragma once

#include <cstdint>
#include <string>

#include "host_types.h"

namespace catalogue {

class ItemResource {
public:
  ItemResource() = default;
  ~ItemResource();
  ItemResource(const ItemResource&) = delete;
  ItemResource& operator=(const ItemResource&) = delete;

  // A different handle frees the one held, when owned. owns applies in every case.
  void SetBitmap(GlobalHandle handle, int owns);
  // A different path deletes the file held, when marked. deleteFlag applies in every case.
  void SetFile(std::string path, int deleteFlag);
  // The path held; forgotten first when its status cannot be had (nothing there, or a failed
  // query, in which case a file marked for deletion is deleted so it is not left behind).
  std::string GetFile();

  GlobalHandle Bitmap() const { return bitmap; }
  bool OwnsBitmap() const { return ownsBitmap != 0; }
  bool DeletesFile() const { return deleteFile != 0; }

private:
  GlobalHandle bitmap = nullptr;
  int32_t ownsBitmap = 0;
  std::string filePath;
  int32_t deleteFile = 0;
};

}  // namespace catalogue
