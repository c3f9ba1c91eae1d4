// Host interface: the service a host receives from the plug-in, and the one export.
#pragma once

#include "account.h"
#include "host_types.h"

class AccountService {
public:
  CAMERA_HOST_DESTRUCTOR_SLOT(AccountService)

  virtual Account* CreateAccount(int argument) = 0;
  CAMERA_HOST_DESTRUCTOR_LAST(AccountService)

protected:
  AccountService() = default;
  AccountService(const AccountService&) = delete;
  AccountService& operator=(const AccountService&) = delete;
};

// The plug-in's only export. text: "%d,%d"; both numbers are read and ignored.
extern "C" CAMERA_PLUGIN_API AccountService* ExtCreateAccountService(const char* text);
using ExtCreateAccountServiceFunction = AccountService* (*)(const char* text);
inline constexpr const char kCreateAccountServiceExport[] = "ExtCreateAccountService";
