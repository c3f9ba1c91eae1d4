// Whole files as bytes, for the camhost tests that make cards and check what camhost leaves.
#pragma once

#include <filesystem>
#include <string>

namespace camhost_test {

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Writes bytes as the whole file, making the folders above it first.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace camhost_test
