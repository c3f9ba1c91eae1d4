// What the fault tests look at after each case: files in a folder, open descriptors, the pixels of
// a thumbnail bitmap, the bytes of a file.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "host_types.h"
#include "platform/process_folder.h"
#include "transfer/thumbnail_acquisition.h"
#include "transfer/thumbnail_dib.h"

namespace faults {

// The full paths of what a folder holds; empty when it does not exist.
inline std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> paths;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return paths;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // A process folder's mark is no download.
    if (name != "." && name != ".." && name != platform::kProcessFolderMarkName) {
      paths.insert(folder + "/" + name);
    }
  }
  closedir(dir);
  return paths;
}

// Descriptors this process has open, the one used to count them left out.
inline int OpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;
}

inline std::vector<unsigned char> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Thumbnail pixels as the camera sends them (106x80 RGB, top row first) with a fixed seed.
inline std::vector<unsigned char> ThumbnailRgb(uint32_t seed) {
  std::vector<unsigned char> rgb(camera::kThumbnailBytes);
  for (size_t i = 0; i < rgb.size(); ++i) {
    rgb[i] = static_cast<unsigned char>(i * 13 + seed * 71 + i / 509);
  }
  return rgb;
}

// Whether the block is a 106x80 24-bit bottom-up bitmap holding exactly these RGB pixels.
inline bool BitmapHolds(GlobalHandle bitmap, const std::vector<unsigned char>& rgb) {
  if (bitmap == nullptr || rgb.size() != camera::kThumbnailBytes) return false;
  const auto* bytes = static_cast<const unsigned char*>(bitmap);
  auto word = [bytes](size_t at) {
    return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                 static_cast<uint32_t>(bytes[at + 3]) << 24);
  };
  if (word(0) != transfer::kDibHeaderSize || word(4) != camera::kThumbnailWidth ||
      word(8) != camera::kThumbnailHeight || (word(12) & 0xFFFF) != 1 || (word(12) >> 16) != 24 ||
      word(16) != 0) {
    return false;
  }
  const size_t stride = transfer::DibStride(camera::kThumbnailWidth);
  for (int y = 0; y < camera::kThumbnailHeight; ++y) {
    const unsigned char* row =
        bytes + transfer::kDibHeaderSize + (camera::kThumbnailHeight - 1 - y) * stride;
    const unsigned char* want = rgb.data() + static_cast<size_t>(y) * camera::kThumbnailWidth * 3;
    for (int x = 0; x < camera::kThumbnailWidth; ++x) {
      if (row[3 * x] != want[3 * x + 2] || row[3 * x + 1] != want[3 * x + 1] ||
          row[3 * x + 2] != want[3 * x]) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace faults
