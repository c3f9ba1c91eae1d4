// Host interface: one picture account, the list of pictures on the camera.
#pragma once

#include <cstdint>

#include "account_item.h"
#include "host_types.h"

class Account {
public:
  CAMERA_HOST_DESTRUCTOR_SLOT(Account)

  virtual int GetAccountText(char* buffer, int size) = 0;
  virtual int GetItemCount() = 0;
  // Items stay owned by the account; they become invalid on delete, refresh and destruction.
  virtual AccountItem* FindItem(const char* id) = 0;
  virtual AccountItem* GetItemAt(int index) = 0;
  virtual int GetItemId(char* buffer, int size, int index) = 0;
  virtual void DeleteItemAt(int index) = 0;
  virtual void DeleteItem(const char* id) = 0;
  virtual void DeleteAllItems() {}
  virtual int32_t GetAccountFlag() { return 0; }
  virtual int16_t GetAccountCode() { return 1; }
  virtual int Refresh() = 0;
  CAMERA_HOST_DESTRUCTOR_LAST(Account)

protected:
  Account() = default;
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;
};
