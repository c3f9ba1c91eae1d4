/*
 * Takes the last write time from the file clock's epoch to 1970's; a missing file throws.
 */
#include <chrono>

#include "host/file_time.h"

namespace camhost_test {

std::time_t ModificationTime(const std::filesystem::path& path) {
  return std::chrono::system_clock::to_time_t(
      std::chrono::file_clock::to_sys(std::filesystem::last_write_time(path)));
}

}  // namespace camhost_test
