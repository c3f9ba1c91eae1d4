// A folder served as a camera by libgphoto2's "Directory Browse" driver: real JPEG files, some
// with an EXIF thumbnail, in two sub-folders, plus files that are not pictures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace gphoto2_test {

using Rgb = std::array<unsigned char, 3>;
// Colours of the four quadrants: top left, top right, bottom left, bottom right.
using Quadrants = std::array<Rgb, 4>;

inline constexpr Quadrants kImageColours = {
    {{220, 30, 30}, {30, 200, 30}, {30, 30, 220}, {230, 220, 30}}};
inline constexpr Quadrants kExifColours = {
    {{240, 240, 240}, {220, 30, 220}, {30, 210, 210}, {128, 128, 128}}};

// A baseline JPEG of four coloured quadrants; noise adds up to +-noise per channel, which makes
// the file large.
std::vector<unsigned char> MakeJpeg(int width, int height, const Quadrants& colours, int noise = 0,
                                    bool progressive = false);
// The JPEG with its frame header claiming another size: a few hundred bytes that ask a decoder for
// an image of any size up to 65535 x 65535.
std::vector<unsigned char> ClaimingSize(std::vector<unsigned char> jpeg, int width, int height);
// The JPEG with an EXIF block (APP1) whose thumbnail is the given JPEG.
std::vector<unsigned char> WithExifThumbnail(const std::vector<unsigned char>& jpeg,
                                             const std::vector<unsigned char>& thumbnail);

std::vector<unsigned char> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);

struct CardPicture {
  std::string relativePath;  // "100TEST/IMG_0001.JPG"
  std::string name;
  int width;
  int height;
  bool hasExifThumbnail;
};

// The card: 100TEST/IMG_0001.JPG (640x480, EXIF thumbnail), 100TEST/IMG_0002.JPG (480x640),
// 101TEST/IMG_0003.JPG (800x600, EXIF thumbnail), 101TEST/img_0004.jpg (1200x900, large and
// noisy), and 101TEST/notes.txt and 101TEST/CLIP.MOV, which are not pictures.
// Sets an environment variable for a scope (null unsets it) and puts the old value back.
class ScopedVariable {
public:
  ScopedVariable(std::string name, const char* value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
  std::string name_;
  bool wasSet_;
  std::string old_;
};

class TestCard {
public:
  // under: a folder of the card the picture folders go in ("DCIM" on a camera's storage), or
  // none.
  explicit TestCard(const std::string& under = "");
  const std::string& root() const { return folder_.path(); }
  std::string PathOf(const CardPicture& picture) const {
    return folder_.Join(picture.relativePath);
  }
  const std::vector<CardPicture>& pictures() const { return pictures_; }
  // libgphoto2's port for the folder.
  std::string Port() const { return "disk:" + folder_.path(); }

private:
  testing_support::TempFolder folder_;
  std::vector<CardPicture> pictures_;
};

}  // namespace gphoto2_test
