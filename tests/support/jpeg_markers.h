#pragma once
// The markers alone that open a JPEG: enough for the code that reads a picture's size and layout
// from its header, without a picture behind it.
#include <cstdint>
#include <vector>

namespace test_support {

// SOI, a frame header of the given kind for 3 components of 8 bits (the first sampled as given,
// the others 1 x 1), then a first scan over the given number of components (none for 0).
inline std::vector<unsigned char> JpegMarkers(unsigned char frame, int width, int height,
                                              int scanComponents, unsigned char sampling = 0x11) {
  std::vector<unsigned char> bytes = {0xFF, 0xD8, 0xFF, frame, 0x00, 17, 8};
  for (int value : {height, width}) {
    bytes.push_back(static_cast<unsigned char>(value >> 8));
    bytes.push_back(static_cast<unsigned char>(value));
  }
  bytes.push_back(3);
  for (unsigned char component = 1; component <= 3; ++component) {
    bytes.insert(bytes.end(), {component, component == 1 ? sampling : std::uint8_t{0x11}, 0});
  }
  if (scanComponents > 0) {
    bytes.insert(bytes.end(), {0xFF, 0xDA, 0x00, static_cast<unsigned char>(6 + 2 * scanComponents),
                               static_cast<unsigned char>(scanComponents)});
    for (int i = 1; i <= scanComponents; ++i) {
      bytes.insert(bytes.end(), {static_cast<unsigned char>(i), 0x00});
    }
    bytes.insert(bytes.end(), {0, 63, 0});
  }
  return bytes;
}

}  // namespace test_support
