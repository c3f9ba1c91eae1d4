#include "support/temp_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace testing_support {

TempFolder::TempFolder() {
  std::string pattern = "/tmp/camera-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // remove_all deletes links themselves, never what they point to.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

}  // namespace testing_support
