#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "account_service.h"
#include "camera/transfer_stall_limit.h"
#include "plugin/camera_account_service.h"

namespace {

// Reads "%d,%d" as scanf would, but with a defined result for any text: numbers out of range
// saturate, missing ones stay 0. The host's numbers mean nothing to the plug-in.
void ScanCreationText(const char* text, int& first, int& second) {
  first = 0;
  second = 0;
  if (text == nullptr) return;
  auto scan = [](const char*& cursor, int& value) {
    char* end = nullptr;
    errno = 0;
    long parsed = std::strtol(cursor, &end, 10);
    if (end == cursor) return false;
    if (parsed > INT32_MAX) parsed = INT32_MAX;
    if (parsed < INT32_MIN) parsed = INT32_MIN;
    value = static_cast<int>(parsed);
    cursor = end;
    return true;
  };
  const char* cursor = text;
  if (scan(cursor, first) && *cursor == ',') {
    ++cursor;
    scan(cursor, second);
  }
}

}  // namespace

extern "C" CAMERA_PLUGIN_API AccountService* ExtCreateAccountService(const char* text) {
  try {
    int first = 0;
    int second = 0;
    ScanCreationText(text, first, second);
    return new (std::nothrow) plugin::CameraAccountService(
        first, second, camera::kCameraLockWaitMilliseconds, camera::kModuleSilenceLimitMilliseconds,
        camera::TransferStallLimitMilliseconds());
  } catch (...) {
    return nullptr;
  }
}
