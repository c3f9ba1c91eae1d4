// Raw 24-bit pixels as the camera sends them, packed into the bitmap the host receives: a
// BITMAPINFOHEADER followed by bottom-up blue-green-red rows, in a block of global memory.
#pragma once

#include <cstddef>

#include "host_types.h"

namespace transfer {

inline constexpr size_t kDibHeaderSize = 40;

// Bytes per stored row: 3 per pixel, rounded up to a multiple of 4.
size_t DibStride(int width);

// rgb holds height rows of width pixels, top row first, red-green-blue. The caller owns the
// result; null when the block cannot be allocated or a size is negative. Pad bytes are zero.
GlobalHandle BuildThumbnailDib(int width, int height, const unsigned char* rgb);

}  // namespace transfer
