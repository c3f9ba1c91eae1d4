// thumbnail_comparer LINUX_DIR WINDOWS_DIR: compares the .bmp thumbnails that camhost thumbs wrote
// for one card on Linux and on Windows. Decoders differ slightly, so each pair must have the same
// size and a small mean difference; and each Windows thumbnail must be far nearer its own Linux
// one than any other picture's, so that a pattern, a blank or a mix-up cannot pass. Prints a line
// a picture and the count of pairs that held; exit code 0 when every pair held.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/session/thumbnail_image.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kFileHeaderBytes = 14;
// Mean difference per colour value (0 to 255) that two decoders of the same JPEG stay within.
constexpr double kMaxMeanDifference = 8.0;
// How much nearer its own counterpart a thumbnail must be than any other picture's.
constexpr double kMinSeparation = 3.0;

bool ReadThumbnail(const fs::path& path, host::RgbImage& image, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  if (bytes.size() <= kFileHeaderBytes || bytes[0] != 'B' || bytes[1] != 'M') {
    error = "not a .bmp file";
    return false;
  }
  const std::optional<size_t> size = host::PackedDibSize(bytes.data() + kFileHeaderBytes, error);
  if (!size) return false;
  if (bytes.size() < kFileHeaderBytes + *size) {
    error = "cut short";
    return false;
  }
  image = host::DecodePackedDib(bytes.data() + kFileHeaderBytes);
  return true;
}

std::map<std::string, host::RgbImage> ReadFolder(const fs::path& folder, int& unreadable) {
  std::map<std::string, host::RgbImage> thumbnails;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".bmp") continue;
    host::RgbImage image;
    std::string error;
    if (!ReadThumbnail(entry.path(), image, error)) {
      std::printf("unreadable: %s: %s\n", entry.path().c_str(), error.c_str());
      ++unreadable;
      continue;
    }
    thumbnails[entry.path().filename().string()] = std::move(image);
  }
  return thumbnails;
}

double MeanDifference(const host::RgbImage& a, const host::RgbImage& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 255.0;
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int{a.rgb[i]} - int{b.rgb[i]});
  return sum / static_cast<double>(a.rgb.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: thumbnail_comparer LINUX_DIR WINDOWS_DIR\n");
    return 2;
  }
  int unreadable = 0;
  const std::map<std::string, host::RgbImage> onLinux = ReadFolder(argv[1], unreadable);
  const std::map<std::string, host::RgbImage> onWindows = ReadFolder(argv[2], unreadable);
  int held = 0;
  int failed = unreadable;
  if (onLinux.size() < 2) {
    std::printf("too few thumbnails to compare: %zu\n", onLinux.size());
    ++failed;
  }
  for (const auto& [name, ours] : onLinux) {
    auto found = onWindows.find(name);
    if (found == onWindows.end()) {
      std::printf("FAIL %s: no Windows thumbnail\n", name.c_str());
      ++failed;
      continue;
    }
    const host::RgbImage& theirs = found->second;
    const double own = MeanDifference(ours, theirs);
    // The nearest of the other pictures' Linux thumbnails.
    double nearestOther = 255.0;
    for (const auto& [otherName, other] : onLinux) {
      if (otherName != name) nearestOther = std::min(nearestOther, MeanDifference(other, theirs));
    }
    const bool sameSize = ours.width == theirs.width && ours.height == theirs.height;
    const bool ok = sameSize && own <= kMaxMeanDifference && nearestOther >= kMinSeparation * own;
    std::printf("%s %s: %dx%d, mean difference %.2f, to the nearest other picture %.2f\n",
                ok ? "ok  " : "FAIL", name.c_str(), theirs.width, theirs.height, own, nearestOther);
    ok ? ++held : ++failed;
  }
  for (const auto& [name, image] : onWindows) {
    if (!onLinux.contains(name)) {
      std::printf("FAIL %s: no Linux thumbnail\n", name.c_str());
      ++failed;
    }
  }
  std::printf("thumbnails: %d passed, %d failed\n", held, failed);
  return failed == 0 ? 0 : 1;
}
