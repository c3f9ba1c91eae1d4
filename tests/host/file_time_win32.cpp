// Read from the file system itself: the C runtime's stat, under std::filesystem, reads no time
// before 1970.
#include <windows.h>

#include <cstdint>
#include <stdexcept>

#include "host/file_time.h"

namespace camhost_test {

std::time_t ModificationTime(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA facts{};
  if (!::GetFileAttributesExW(path.wstring().c_str(), GetFileExInfoStandard, &facts)) {
    throw std::runtime_error("no file times for " + path.string());
  }
  // 100 ns steps from 1601.
  constexpr int64_t kTicksPerSecond = 10000000;
  constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
  const int64_t ticks = (static_cast<int64_t>(facts.ftLastWriteTime.dwHighDateTime) << 32) |
                        facts.ftLastWriteTime.dwLowDateTime;
  return static_cast<std::time_t>(ticks / kTicksPerSecond - kSecondsFrom1601To1970);
}

}  // namespace camhost_test
