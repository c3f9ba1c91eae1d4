/*
 * Builds JPEGs whose pixels are stored turned and judges thumbnails made from them. StoredJpeg
 * paints four coloured quadrants through StoredQuadrants, which follows the Turn table, encodes
 * them and attaches the orientation tag and, if the case asks, a thumbnail in other colours.
 * UprightMismatch then takes an RGB thumbnail made from that file and compares its lit box and one
 * sample per quadrant with the upright layout. DecompressionBomb stands apart and alters only a
 * frame header.
 */
#include "kit/upright_pictures.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "camera_contract.h"
#include "modules/simcam/sample_jpeg.h"

namespace upright_test {

namespace {

constexpr int kWidth = camera::kThumbnailWidth;
constexpr int kHeight = camera::kThumbnailHeight;
// 160 x 240 (and 80 x 120) upright fit the 106 x 80 box as 53.3 x 80.
constexpr int kFittedWidth = 53;
constexpr int kFittedHeight = 80;
// Allowed difference per channel, for what JPEG coding and scaling do to a flat colour. No two of
// the eight quadrant colours are this close in all three channels, so a wrong quadrant still
// shows.
constexpr int kTolerance = 40;

simcam::RgbImage StoredQuadrants(int uprightWidth, int uprightHeight, const Quadrants& colours,
                                 const Turn& turn) {
  // Orientations 5 to 8 swap the axes, so a 160 x 240 picture is stored 240 x 160.
  const bool quarter = turn.orientation >= 5;
  simcam::RgbImage image(quarter ? uprightHeight : uprightWidth,
                         quarter ? uprightWidth : uprightHeight);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const int quadrant = (y >= image.height / 2 ? 2 : 0) + (x >= image.width / 2 ? 1 : 0);
      // For orientation 6 stored at 240 x 160, pixel (130, 20) lies in stored quadrant 1, whose
      // table entry is 3: the upright bottom right colour.
      const Rgb& colour = colours[turn.storedQuadrants[quadrant]];
      for (int c = 0; c < 3; ++c) image.At(x, y)[c] = colour[c];
    }
  }
  return image;
}

std::string Text(const unsigned char* pixel) {
  return std::to_string(pixel[0]) + "," + std::to_string(pixel[1]) + "," + std::to_string(pixel[2]);
}

}  // namespace

std::string UprightCase::FileName() const {
  return "UP" + std::to_string(turn.orientation) + (embedded ? "E" : "P") + ".JPG";
}

std::string UprightCase::What() const {
  return std::string(turn.what) + (embedded ? ", with an embedded thumbnail" : "");
}

std::vector<UprightCase> UprightCases() {
  std::vector<UprightCase> cases;
  for (const Turn& turn : kTurns) {
    for (bool embedded : {false, true}) cases.push_back({turn, embedded});
  }
  return cases;
}

UprightCase CaseOf(int orientation, bool embedded) {
  for (const Turn& turn : kTurns) {
    if (turn.orientation == orientation) return {turn, embedded};
  }
  throw std::runtime_error("no orientation " + std::to_string(orientation));
}

std::vector<unsigned char> StoredQuadrantsJpeg(int uprightWidth, int uprightHeight,
                                               const Quadrants& colours, const Turn& turn) {
  return simcam::EncodeJpeg(StoredQuadrants(uprightWidth, uprightHeight, colours, turn), 90);
}

std::vector<unsigned char> StoredJpeg(const UprightCase& c) {
  simcam::ExifOptions exif;
  exif.orientation = c.turn.orientation;
  // 80 x 120 has the shape of the 160 x 240 picture, so both fit the same box and the colours
  // alone tell which one was used.
  if (c.embedded) exif.thumbnail = StoredQuadrantsJpeg(80, 120, kEmbeddedColours, c.turn);
  return simcam::WithExif(StoredQuadrantsJpeg(160, 240, kPictureColours, c.turn), exif);
}

std::string UprightMismatch(const std::vector<unsigned char>& thumbnail, const UprightCase& c) {
  if (thumbnail.size() != static_cast<size_t>(kWidth) * kHeight * 3) {
    return "a thumbnail of " + std::to_string(thumbnail.size()) + " bytes";
  }
  auto pixel = [&](int x, int y) { return &thumbnail[(static_cast<size_t>(y) * kWidth + x) * 3]; };
  // The lit box: every pixel that is not the bars' black.
  int left = kWidth, right = -1, top = kHeight, bottom = -1;
  // An all-black thumbnail leaves left at kWidth and right at -1, which the check below reports as
  // a mismatch.
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const unsigned char* p = pixel(x, y);
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  std::string mismatch;
  const int wantLeft = (kWidth - kFittedWidth) / 2;
  if (left != wantLeft || right != wantLeft + kFittedWidth - 1 || top != 0 ||
      bottom != kFittedHeight - 1) {
    mismatch += "the picture fills x " + std::to_string(left) + ".." + std::to_string(right) +
                ", y " + std::to_string(top) + ".." + std::to_string(bottom) + " for x " +
                std::to_string(wantLeft) + ".." + std::to_string(wantLeft + kFittedWidth - 1) +
                ", y 0.." + std::to_string(kFittedHeight - 1) + "; ";
  }
  const Quadrants& colours = c.embedded ? kEmbeddedColours : kPictureColours;
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    // Samples lie at a quarter and three quarters of the picture, x 39 or 65 and y 20 or 60, clear
    // of the blurred seams between quadrants.
    const int x = wantLeft + kFittedWidth * (quadrant % 2 ? 3 : 1) / 4;
    const int y = kFittedHeight * (quadrant / 2 ? 3 : 1) / 4;
    const unsigned char* got = pixel(x, y);
    const Rgb& want = colours[quadrant];
    for (int channel = 0; channel < 3; ++channel) {
      if (std::abs(got[channel] - want[channel]) > kTolerance) {
        mismatch += "quadrant " + std::to_string(quadrant) + " is " + Text(got) + " for " +
                    Text(want.data()) + "; ";
        break;
      }
    }
  }
  return mismatch;
}

std::vector<unsigned char> DecompressionBomb() {
  simcam::RgbImage small(16, 16);
  std::vector<unsigned char> jpeg = simcam::EncodeJpeg(small, 80);
  // SOI, then segments: marker, big-endian length, and in the frame header precision, height,
  // width.
  for (size_t at = 2; at + 9 <= jpeg.size();) {
    const unsigned char marker = jpeg[at + 1];
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      // Height and width are bytes 5 to 8 from the marker's start; the compressed data stays that
      // of a 16 x 16 picture.
      for (size_t i = 5; i < 9; ++i) jpeg[at + i] = 0xFF;
      return jpeg;
    }
    // The length counts its own two bytes but not the marker's two: a segment of length 16 at
    // offset 2 puts the next at 20.
    at += 2 + (static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3]);
  }
  throw std::runtime_error("no frame header to change");
}

}  // namespace upright_test
