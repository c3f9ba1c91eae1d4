/*
 * Checks, byte by byte, the bitmap blocks that BuildThumbnailDib returns: a 40-byte header
 * followed by rows padded to four bytes. The first test reads header fields and pixels for several
 * shapes through the little-endian readers, the second pins the order of rows and channels, and
 * the third covers negative sizes. A block under inspection is owned by a Dib, which frees it when
 * its scope ends, even if an assertion leaves the test early.
 */
#include "transfer/thumbnail_dib.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "camera_contract.h"
#include "platform/global_memory.h"

namespace {

uint32_t Read32(const unsigned char* at) {
  // The top byte is widened first: shifted as an int, a value of 128 or more would reach the sign
  // bit.
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}
uint16_t Read16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

struct Dib {
  explicit Dib(GlobalHandle h) : handle(h), bytes(static_cast<unsigned char*>(h)) {}
  ~Dib() { platform::GlobalFreeBlock(handle); }
  GlobalHandle handle;
  const unsigned char* bytes;
};

TEST(ThumbnailDibTest, HeaderAndSizesForEachShape) {
  struct Case {
    int width, height;
    size_t stride, blockSize;
  };
  // Width 1 needs 3 bytes and takes 4, so the block is 40 + 4 = 44. Width 4 needs 12, so two rows
  // give 40 + 24 = 64. Without rows only the header remains, yet the stride still follows the
  // width: 5 gives 15, rounded to 16.
  const Case cases[] = {
      {camera::kThumbnailWidth, camera::kThumbnailHeight, 320, camera::kThumbnailBitmapBytes},
      {1, 1, 4, 44},
      {4, 2, 12, 64},
      {0, 0, 0, 40},
      {5, 0, 16, 40},
      {0, 3, 0, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(transfer::DibStride(c.width), c.stride);
    std::vector<unsigned char> rgb(static_cast<size_t>(c.width) * c.height * 3, 0x55);
    Dib dib(transfer::BuildThumbnailDib(c.width, c.height, rgb.data()));
    ASSERT_NE(dib.handle, nullptr);
    const unsigned char* h = dib.bytes;
    EXPECT_EQ(Read32(h + 0), 40u);
    EXPECT_EQ(Read32(h + 4), static_cast<uint32_t>(c.width));
    EXPECT_EQ(Read32(h + 8), static_cast<uint32_t>(c.height));
    EXPECT_EQ(Read16(h + 12), 1);
    EXPECT_EQ(Read16(h + 14), 24);
    for (size_t offset = 16; offset < 40; offset += 4) EXPECT_EQ(Read32(h + offset), 0u) << offset;
    // Every pixel byte, then zero pads, to the block's last byte: a block too small shows up under
    // AddressSanitizer, a pad left unwritten as a wrong byte.
    for (size_t row = 0; row < static_cast<size_t>(c.height); ++row) {
      const unsigned char* line = h + 40 + row * c.stride;
      for (size_t i = 0; i < c.stride; ++i) {
        EXPECT_EQ(line[i], i < static_cast<size_t>(c.width) * 3 ? 0x55 : 0) << row << "," << i;
      }
    }
  }
}

TEST(ThumbnailDibTest, RowsGoBottomUpAndPixelsBlueGreenRed) {
  // 2x2: top row red, green; bottom row blue, white-ish.
  const unsigned char rgb[] = {255, 0, 0, 0, 255, 0, /**/ 0, 0, 255, 1, 2, 3};
  Dib dib(transfer::BuildThumbnailDib(2, 2, rgb));
  const unsigned char* rows = dib.bytes + 40;
  // The bottom row comes first: 0,0,255 is stored as 255,0,0 and 1,2,3 as 3,2,1, then two zeros
  // pad 6 bytes to 8.
  const unsigned char expected[] = {255, 0, 0, 3, 2, 1, 0, 0, /**/ 0, 0, 255, 0, 255, 0, 0, 0};
  EXPECT_EQ(std::memcmp(rows, expected, sizeof expected), 0);

  const unsigned char one[] = {10, 20, 30};
  Dib single(transfer::BuildThumbnailDib(1, 1, one));
  const unsigned char bgr[] = {30, 20, 10, 0};
  EXPECT_EQ(std::memcmp(single.bytes + 40, bgr, 4), 0);
}

TEST(ThumbnailDibTest, NegativeSizesGiveNoBitmap) {
  const unsigned char rgb[3] = {};
  EXPECT_EQ(transfer::BuildThumbnailDib(-1, 1, rgb), nullptr);
  EXPECT_EQ(transfer::BuildThumbnailDib(1, -1, rgb), nullptr);
}

}  // namespace
