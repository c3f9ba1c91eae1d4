// Writing JPEG files for sample cards and tests: encoding, EXIF blocks with an orientation and an
// embedded thumbnail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simcam {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;  // rows top to bottom, 3 bytes a pixel

  RgbImage() = default;
  RgbImage(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3) {}
  unsigned char* At(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  const unsigned char* At(int x, int y) const {
    return &rgb[(static_cast<size_t>(y) * width + x) * 3];
  }
};

// Baseline JPEG, no chroma subsampling so that colours stay where they were drawn.
std::vector<unsigned char> EncodeJpeg(const RgbImage& image, int quality);

// The picture as a camera stores it when it was upright as given: turned by the orientation.
RgbImage StoredForOrientation(const RgbImage& upright, int orientation);

// Scales to fit width x height, keeping the aspect (the result may be smaller on one side).
RgbImage ScaledToFit(const RgbImage& image, int width, int height);

struct ExifOptions {
  int orientation = 0;                   // 0: no orientation tag
  std::vector<unsigned char> thumbnail;  // a JPEG; empty: none
};

// The JPEG with an EXIF block (APP1) right after its start marker.
std::vector<unsigned char> WithExif(const std::vector<unsigned char>& jpeg,
                                    const ExifOptions& options);

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace simcam
