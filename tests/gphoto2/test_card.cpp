/*
 * Makes JPEG files in memory and lays them out in a temporary folder that serves as a camera's
 * card. TestCard paints each picture with MakeJpeg, passes some through WithExifThumbnail and
 * stores them with WriteFile; ClaimingSize instead alters a finished JPEG for tests that need a
 * false size. ScopedVariable stands apart and restores the environment when it goes out of scope.
 * Failures to compress, to build the EXIF block or to open a file for reading are thrown as
 * exceptions.
 */
#include "gphoto2/test_card.h"

#include <libexif/exif-data.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>

namespace gphoto2_test {

std::vector<unsigned char> MakeJpeg(int width, int height, const Quadrants& colours, int noise,
                                    bool progressive) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
  // The seed depends only on the size, so the same arguments give the same noise on every run.
  uint32_t state = static_cast<uint32_t>(width * 7919 + height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows choose 0 or 2 and columns add 0 or 1: in a 640x480 picture (320, 100) gives index 1,
      // top right, and (0, 240) gives 2, bottom left.
      const Rgb& colour = colours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
      unsigned char* pixel = &pixels[(static_cast<size_t>(y) * width + x) * 3];
      for (int c = 0; c < 3; ++c) {
        int value = colour[c];
        if (noise > 0) {
          state = state * 1103515245u + 12345u;
          // The upper bits are used because the low bits of such a generator repeat after short
          // periods. With noise 40 the remainder is 0 to 80, so the shift is -40 to 40.
          value += static_cast<int>((state >> 16) % static_cast<uint32_t>(2 * noise + 1)) - noise;
        }
        // Without the clamp, 220 + 40 = 260 would wrap to 4 and turn a bright channel dark.
        pixel[c] = static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value);
      }
    }
  }
  tjhandle handle = tjInitCompress();
  if (handle == nullptr) throw std::runtime_error("tjInitCompress failed");
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // A pitch of 0 means rows without padding, as pixels is laid out. With out null, TurboJPEG
  // allocates the buffer itself, which is why tjFree releases it after the copy.
  int rc = tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420,
                       95, progressive ? TJFLAG_PROGRESSIVE : 0);
  tjDestroy(handle);
  if (rc != 0) throw std::runtime_error("tjCompress2 failed");
  std::vector<unsigned char> jpeg(out, out + size);
  tjFree(out);
  return jpeg;
}

// The input must start with the two-byte SOI marker, since those bytes are skipped and written
// anew ahead of the EXIF block.
std::vector<unsigned char> WithExifThumbnail(const std::vector<unsigned char>& jpeg,
                                             const std::vector<unsigned char>& thumbnail) {
  std::unique_ptr<ExifData, void (*)(ExifData*)> exif(exif_data_new(), &exif_data_unref);
  // libexif frees the thumbnail with the data: hand it a copy from its own allocator.
  exif->data = static_cast<unsigned char*>(std::malloc(thumbnail.size()));
  std::copy(thumbnail.begin(), thumbnail.end(), exif->data);
  exif->size = static_cast<unsigned int>(thumbnail.size());
  unsigned char* block = nullptr;
  unsigned int blockSize = 0;
  exif_data_save_data(exif.get(), &block, &blockSize);
  if (block == nullptr) throw std::runtime_error("exif_data_save_data failed");
  // SOI, then the APP1 marker and its length, which counts itself.
  std::vector<unsigned char> out;
  out.reserve(6 + blockSize + jpeg.size());
  // The length is big-endian: a block of 5000 bytes gives 5002, written as 0x13 0x8A. Two bytes
  // hold at most 65535, so the block may have no more than 65533.
  for (unsigned value :
       {0xFFu, 0xD8u, 0xFFu, 0xE1u, (blockSize + 2) >> 8, (blockSize + 2) & 0xFFu}) {
    out.push_back(static_cast<unsigned char>(value));
  }
  out.insert(out.end(), block, block + blockSize);
  std::free(block);
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());  // after the original SOI
  return out;
}

std::vector<unsigned char> ClaimingSize(std::vector<unsigned char> jpeg, int width, int height) {
  // Segments from after SOI: marker, big-endian length, then the frame's precision, height, width.
  for (size_t at = 2; at + 9 <= jpeg.size();) {
    unsigned char marker = jpeg[at + 1];
    size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
    // These are the baseline, extended and progressive frame headers, so both kinds MakeJpeg
    // produces are found.
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      // Height comes before width in the frame header; 1200 is stored as 0x04 0xB0.
      jpeg[at + 5] = static_cast<unsigned char>(height >> 8);
      jpeg[at + 6] = static_cast<unsigned char>(height);
      jpeg[at + 7] = static_cast<unsigned char>(width >> 8);
      jpeg[at + 8] = static_cast<unsigned char>(width);
      return jpeg;
    }
    // The length counts its own two bytes but not the marker's: a segment at 2 with length 16 is
    // followed by one at 20.
    at += 2 + length;
  }
  throw std::runtime_error("no frame header to change");
}

std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

ScopedVariable::ScopedVariable(std::string name, const char* value) : name_(std::move(name)) {
  const char* old = std::getenv(name_.c_str());
  // Kept apart from the text because a variable set to an empty string must come back as set, not
  // be removed.
  wasSet_ = old != nullptr;
  // The text is copied before the variable changes, since the pointer from getenv may not survive
  // setenv or unsetenv.
  if (wasSet_) old_ = old;
  if (value != nullptr) {
    setenv(name_.c_str(), value, 1);
  } else {
    unsetenv(name_.c_str());
  }
}

// Two of these on the same variable must end in reverse order of creation, or the older value is
// not the one left behind.
ScopedVariable::~ScopedVariable() {
  if (wasSet_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

TestCard::TestCard(const std::string& under) {
  pictures_ = {
      {"100TEST/IMG_0001.JPG", "IMG_0001.JPG", 640, 480, true},
      {"100TEST/IMG_0002.JPG", "IMG_0002.JPG", 480, 640, false},
      {"101TEST/IMG_0003.JPG", "IMG_0003.JPG", 800, 600, true},
      {"101TEST/img_0004.jpg", "img_0004.jpg", 1200, 900, false},
  };
  const std::string prefix = under.empty() ? "" : under + "/";
  // Only the path gets the prefix, for example "DCIM/100TEST/IMG_0001.JPG"; the name stays bare.
  for (CardPicture& picture : pictures_) picture.relativePath = prefix + picture.relativePath;
  for (const CardPicture& picture : pictures_) {
    bool large = picture.width >= 1200;
    std::vector<unsigned char> jpeg =
        MakeJpeg(picture.width, picture.height, kImageColours, large ? 40 : 0);
    if (picture.hasExifThumbnail) {
      // The thumbnail's colours differ from the picture's in every quadrant by far more than Near
      // allows, so a test can tell which of the two it was given.
      jpeg = WithExifThumbnail(jpeg, MakeJpeg(160, 120, kExifColours));
    }
    WriteFile(PathOf(picture), jpeg);
  }
  WriteFile(folder_.Join(prefix + "101TEST/notes.txt"), {'n', 'o', 't', 'e', '\n'});
  WriteFile(folder_.Join(prefix + "101TEST/CLIP.MOV"), std::vector<unsigned char>(64, 0));
}

}  // namespace gphoto2_test
