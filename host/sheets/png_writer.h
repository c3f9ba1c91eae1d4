// PNG encoding of the contact sheet: libpng on Linux (png_writer_libpng.cpp), the Windows Imaging
// Component's encoder on Windows (png_writer_wic.cpp). CMake picks the one built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/session/thumbnail_image.h"

namespace host {

// An 8-bit RGB, non-interlaced PNG file; empty, with error set, when the encoder refuses.
std::vector<uint8_t> EncodePng(const RgbImage& image, std::string& error);

}  // namespace host
