// simcam_make_card [--dcim] [--] DIR: writes a sample card of 12 JPEG pictures into DIR (created if
// missing), for SIMCAM_CARD or SimcamUseCardFolder; with --dcim they go to DIR/DCIM/100SIMCM/, as
// a camera keeps them. The pictures differ in size and shape, some are portrait, some carry an
// EXIF thumbnail, some an orientation tag; each shows its number upright.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/simcam/card.h"
#include "modules/simcam/sample_jpeg.h"

namespace {

using simcam::RgbImage;

struct Sample {
  int width;  // upright
  int height;
  int orientation;  // 0: no tag
  bool exifThumbnail;
};

constexpr Sample kSamples[] = {
    {640, 480, 0, true},    {480, 640, 0, false}, {768, 1024, 6, true},   {800, 600, 1, false},
    {1200, 1600, 8, false}, {320, 240, 0, true},  {1920, 1080, 0, false}, {600, 800, 3, true},
    {2000, 500, 0, false},  {90, 60, 0, false},   {900, 1200, 6, false},  {2400, 1800, 0, true},
};

// 5x7 digits, one row a byte, the leftmost pixel in bit 4.
constexpr unsigned char kDigits[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

void Put(RgbImage& image, int x, int y, const unsigned char (&colour)[3]) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  unsigned char* pixel = image.At(x, y);
  for (int c = 0; c < 3; ++c) pixel[c] = colour[c];
}

// A diagonal gradient in two colours of the picture's own, a shape, and its number.
RgbImage Draw(int number, int width, int height) {
  RgbImage image(width, height);
  const double hue = number * 0.52;
  const unsigned char from[3] = {static_cast<unsigned char>(128 + 120 * std::sin(hue)),
                                 static_cast<unsigned char>(128 + 120 * std::sin(hue + 2.1)),
                                 static_cast<unsigned char>(128 + 120 * std::sin(hue + 4.2))};
  const unsigned char to[3] = {static_cast<unsigned char>(255 - from[1]),
                               static_cast<unsigned char>(255 - from[2]),
                               static_cast<unsigned char>(255 - from[0])};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double t = (static_cast<double>(x) / width + static_cast<double>(y) / height) / 2;
      unsigned char* pixel = image.At(x, y);
      for (int c = 0; c < 3; ++c)
        pixel[c] = static_cast<unsigned char>(from[c] + (to[c] - from[c]) * t);
    }
  }

  // The shape in the left part: a disc, a square or a triangle.
  const int side = std::min(width, height);
  const int cx = width / 4;
  const int cy = height / 2;
  const int r = side / 5;
  const unsigned char light[3] = {250, 250, 240};
  for (int y = cy - r; y <= cy + r; ++y) {
    for (int x = cx - r; x <= cx + r; ++x) {
      const int dx = x - cx;
      const int dy = y - cy;
      bool inside = false;
      switch (number % 3) {
        case 0:
          inside = dx * dx + dy * dy <= r * r;
          break;
        case 1:
          inside = true;
          break;
        default:
          inside = std::abs(dx) * 2 <= (dy + r);
          break;
      }
      if (inside) Put(image, x, y, light);
    }
  }

  // The number, large, in the right part.
  const std::string digits = std::to_string(number);
  const int cell = std::max(1, side / 12);
  const int textWidth = static_cast<int>(digits.size()) * 6 * cell;
  const int left = width * 5 / 8 - textWidth / 2;
  const int top = height / 2 - 7 * cell / 2;
  const unsigned char dark[3] = {20, 20, 30};
  for (size_t d = 0; d < digits.size(); ++d) {
    const auto& glyph = kDigits[digits[d] - '0'];
    for (int row = 0; row < 7; ++row) {
      for (int column = 0; column < 5; ++column) {
        if ((glyph[row] >> (4 - column) & 1) == 0) continue;
        for (int y = 0; y < cell; ++y) {
          for (int x = 0; x < cell; ++x) {
            Put(image, left + (static_cast<int>(d) * 6 + column) * cell + x, top + row * cell + y,
                dark);
          }
        }
      }
    }
  }
  return image;
}

constexpr char kUsage[] =
    "usage: simcam_make_card [--dcim] [--] DIR\n"
    "Writes a sample card of 12 JPEG pictures into DIR (made if missing); with --dcim into\n"
    "DIR/DCIM/100SIMCM/, as a camera keeps them. -- ends the options, for a DIR starting with -.\n";

}  // namespace

int main(int argc, char** argv) {
  bool dcim = false;
  std::vector<std::string> folders;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (options && (word == "--help" || word == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (options && word == "--dcim") {
      dcim = true;
    } else if (options && word == "--") {
      options = false;
    } else if (options && word.size() > 1 && word[0] == '-') {
      // Never a folder named like an option: that is a mistake, not a card.
      std::fprintf(stderr, "simcam_make_card: unknown option %s\n%s", word.c_str(), kUsage);
      return 64;
    } else {
      folders.push_back(word);
    }
  }
  if (folders.size() != 1) {
    std::fputs(kUsage, stderr);
    return 64;
  }
  try {
    const std::filesystem::path card = folders.front();
    const std::filesystem::path folder = dcim ? card / simcam::kSampleCardFolder : card;
    std::filesystem::create_directories(folder);
    int number = 0;
    for (const Sample& sample : kSamples) {
      ++number;
      const RgbImage stored = simcam::StoredForOrientation(
          Draw(number, sample.width, sample.height), sample.orientation);
      simcam::ExifOptions exif;
      exif.orientation = sample.orientation;
      // Cameras keep the embedded thumbnail the way the picture is stored.
      if (sample.exifThumbnail) {
        exif.thumbnail = simcam::EncodeJpeg(simcam::ScaledToFit(stored, 160, 120), 85);
      }
      std::vector<unsigned char> jpeg = simcam::EncodeJpeg(stored, 90);
      if (exif.orientation != 0 || !exif.thumbnail.empty()) jpeg = simcam::WithExif(jpeg, exif);
      char name[32];
      std::snprintf(name, sizeof name, "DSC_%04d.JPG", number);
      const std::string path = (folder / name).string();
      simcam::WriteFile(path, jpeg);
      std::printf("%s\n", path.c_str());
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "simcam_make_card: %s\n", error.what());
    return 1;
  }
  return 0;
}
