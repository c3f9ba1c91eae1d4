// The orientation of a JPEG's EXIF block, in every whole-number format a camera may record it in
// and both byte orders; anything else records none.
#include "modules/kit/exif_facts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kit/orientation_blocks.h"

namespace {

using namespace orientation_blocks;

struct Recorded {
  uint16_t format;
  uint32_t count;
  uint32_t value;
  int orientation;  // what the readers give
};

TEST(ExifFacts, AnOrientationInAnyWholeNumberFormatIsRead) {
  const Recorded recorded[] = {
      {kShort, 1, 6, 6},
      {kShort, 1, 8, 8},
      {kSignedShort, 1, 6, 6},
      {kSignedShort, 1, 8, 8},
      {kLong, 1, 6, 6},
      {kLong, 1, 3, 3},
      {kSignedLong, 1, 6, 6},
      {kSignedLong, 1, 8, 8},
      // As a SHORT it is the low sixteen bits.
      {kLong, 1, 0x10006, 6},
      // No whole number, or none at all: upright as stored.
      {kAscii, 2, 6, 1},
      {kRational, 1, 6, 1},
      {kShort, 0, 6, 1},
      {kLong, 0, 6, 1},
  };
  for (const bool motorola : {false, true}) {
    for (const Recorded& r : recorded) {
      SCOPED_TRACE(testing::Message() << (motorola ? "MM " : "II ") << FormatName(r.format)
                                      << " count " << r.count << " value " << r.value);
      const Bytes block = OrientationBlock(motorola, r.format, r.count, r.value);
      EXPECT_EQ(modulekit::ReadExifData(block.data(), block.size()).orientation, r.orientation);
      const Bytes file = WithBlock(kBareJpeg, block);
      EXPECT_EQ(modulekit::ReadExif(file).orientation, r.orientation);
      EXPECT_EQ(modulekit::ReadExifData(file.data(), file.size()).orientation, r.orientation);
    }
  }
}

}  // namespace
