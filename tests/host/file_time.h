// A file's modification time as the file system keeps it, for the camhost tests that check what
// camhost dates its pictures.
#pragma once

#include <ctime>
#include <filesystem>

namespace camhost_test {

// Seconds since 1970 in UTC, negative before it.
std::time_t ModificationTime(const std::filesystem::path& path);

}  // namespace camhost_test
