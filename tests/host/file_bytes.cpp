/*
 * Reads and writes whole files in binary mode, so that no line-end translation alters the bytes.
 */
#include "host/file_bytes.h"

#include <fstream>
#include <iterator>

namespace camhost_test {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  // A bare file name has no parent, hence no folder to make.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace camhost_test
