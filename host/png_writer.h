// PNG encoding of the contact sheet: libpng where the system has it, else a small writer on zlib
// (the Windows build, for which Debian ships zlib but not libpng). CMake picks the one built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/thumbnail_image.h"

namespace host {

// An 8-bit RGB, non-interlaced PNG file; empty, with error set, when the encoder refuses.
std::vector<uint8_t> EncodePng(const RgbImage& image, std::string& error);

}  // namespace host
