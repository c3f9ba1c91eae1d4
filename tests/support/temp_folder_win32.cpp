#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/system_calls_win32.h"
#include "support/temp_folder.h"

namespace testing_support {

namespace {

// The system's temporary folder as the program found it: tests point TMP at their own folders,
// which must not become the parents of later ones.
const std::string& BaseFolder() {
  static const std::string base = [] {
    char temp[MAX_PATH + 1] = {};
    DWORD length = ::GetTempPathA(sizeof temp, temp);
    if (length == 0 || length > MAX_PATH) throw std::runtime_error("GetTempPathA failed");
    return std::string(temp, length);
  }();
  return base;
}

}  // namespace

TempFolder::TempFolder() {
  const std::string& temp = BaseFolder();
  static std::atomic<unsigned> counter{0};
  // Process id, a counter and the clock: unique across the test programs that run at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = temp + "camera-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                            std::to_string(counter++) + "-" + std::to_string(::GetTickCount());
    if (::CreateDirectoryA(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create a test folder");
}

TempFolder::~TempFolder() {
  // remove_all deletes links themselves, never what they point to.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

}  // namespace testing_support
