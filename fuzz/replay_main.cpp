// Replays the kept fuzz inputs through the fuzz target, as a plain test: each file in the folders
// given (or the files given) is one input, written as hexadecimal text ("*.hex": pairs of hex
// digits, blanks and lines starting with # ignored) or kept as raw bytes.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> ReadInput(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (path.extension() != ".hex") return bytes;
  std::vector<uint8_t> decoded;
  std::string digits;
  bool comment = false;
  for (uint8_t c : bytes) {
    if (c == '\n') comment = false;
    if (comment) continue;
    if (c == '#') {
      comment = true;
    } else if (std::isxdigit(c)) {
      digits.push_back(static_cast<char>(c));
      if (digits.size() == 2) {
        decoded.push_back(static_cast<uint8_t>(std::stoi(digits, nullptr, 16)));
        digits.clear();
      }
    }
  }
  return decoded;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path given = argv[i];
    if (std::filesystem::is_directory(given)) {
      for (const auto& entry : std::filesystem::directory_iterator(given)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
    } else {
      inputs.push_back(given);
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "usage: camera_fuzz_replay FOLDER|FILE...\n");
    return 64;
  }
  for (const std::filesystem::path& input : inputs) {
    const std::vector<uint8_t> bytes = ReadInput(input);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::printf("fuzz regressions: %zu inputs replayed\n", inputs.size());
  return 0;
}
