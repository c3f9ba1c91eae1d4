// Host interface: one picture of an account.
#pragma once

#include "host_types.h"

class AccountItem {
public:
  CAMERA_HOST_DESTRUCTOR_SLOT(AccountItem)

  virtual int GetItemWord(int) { return 0; }
  virtual int GetId(char* buffer, int size) = 0;
  // kind 0 only. The handle stays owned by the item; the host must not free it.
  virtual GlobalHandle GetThumbnail(short kind, int* outWord, int, int) = 0;
  virtual int GetItemValue(int, int* outValue) {
    if (outValue != nullptr) *outValue = 0;
    return 0;
  }
  // kind 1 only. The file stays owned by the item and is deleted with it.
  virtual int GetImageFile(char* buffer, int size, short kind, int* outWord, int, int) = 0;
  virtual int GetName(char* buffer, int size) {
    if (buffer != nullptr && size > 0) buffer[0] = 0;
    return 0;
  }
  virtual int GetItemState() { return 0; }
  virtual void NotifyItem() {}
  virtual int GetItemFlag() { return 1; }
  CAMERA_HOST_DESTRUCTOR_LAST(AccountItem)

protected:
  AccountItem() = default;
  AccountItem(const AccountItem&) = delete;
  AccountItem& operator=(const AccountItem&) = delete;
};
