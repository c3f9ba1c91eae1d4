// One picture on the camera, as the host sees it. Caches its thumbnail and its downloaded file.
#pragma once

#include <string>

#include "account_item.h"
#include "catalogue/item_resource.h"

namespace catalogue {

class CameraAccount;

class CameraPicture : public AccountItem {
public:
  CameraPicture(CameraAccount* account, std::string idText, std::string name);
  // The downloaded file is deleted and the thumbnail freed: whatever the host was given of this
  // picture is gone with it.
  ~CameraPicture();

  int GetId(char* buffer, int size) override;
  GlobalHandle GetThumbnail(short kind, int* outWord, int, int) override;
  int GetImageFile(char* buffer, int size, short kind, int* outWord, int, int) override;
  int GetName(char* buffer, int size) override;
  int GetItemFlag() override { return 0; }

  const std::string& Id() const { return id; }
  const std::string& Name() const { return name; }

private:
  // Destroyed in reverse: imageFile first, then thumbnail, then the texts.
  std::string id;
  std::string name;
  ItemResource thumbnail;
  ItemResource imageFile;
  CameraAccount* account;
};

}  // namespace catalogue
