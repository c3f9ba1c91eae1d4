// The host's view of the pictures on the camera: an ordered list of picture IDs, each with its
// picture, read from the camera's source on creation and on refresh.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "account.h"
#include "camera/camera_connection.h"
#include "catalogue/camera_picture.h"

namespace catalogue {

struct PictureEntry {
  std::string id;
  // Null when the picture could not be allocated; the entry is still listed.
  std::unique_ptr<CameraPicture> picture;
};

class CameraAccount : public Account {
public:
  // Keeps the reference on the connection that the caller took for it, and reads the list at once.
  // Throws when there is no connection, or when reading fails, after giving the reference back.
  explicit CameraAccount(camera::CameraConnection* connection);
  ~CameraAccount();

  // The camera's model as the module names it, empty when it names none.
  int GetAccountText(char* buffer, int size) override;
  int GetItemCount() override;
  AccountItem* FindItem(const char* id) override;
  AccountItem* GetItemAt(int index) override;
  // -1 and an empty text for a position outside the list.
  int GetItemId(char* buffer, int size, int index) override;
  void DeleteItemAt(int index) override;
  void DeleteItem(const char* id) override;
  void DeleteAllItems() override;
  int32_t GetAccountFlag() override { return 1; }
  int16_t GetAccountCode() override { return 3; }
  int Refresh() override;

  // The connection the account was made with, for its pictures' transfers.
  camera::CameraConnection* GetConnection() { return connection; }

private:
  // 1 when read, 0 when the camera lock could not be had or, fromCard (the module reads the card
  // again first), when the camera is gone.
  int ReadList(bool fromCard = false);
  void DestroyPictures() noexcept;
  void AppendEntry(std::string id, std::unique_ptr<CameraPicture> picture);
  void RemoveEntry(size_t position);

  camera::CameraConnection* connection;
  std::vector<PictureEntry> entries;
  // ID text -> position of the first entry holding it, so lookups on a full card do not scan.
  std::unordered_map<std::string, size_t> firstPosition;
};

}  // namespace catalogue
