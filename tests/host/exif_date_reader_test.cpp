// camhost's own EXIF date reader (the one of builds without libexif) on the modules' TIFF reader:
// against an independent writer of dated files, and on blocks in the other byte order, cut short
// or pointing outside themselves.
#include "host/import/exif_date_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/dated_jpeg.h"
#include "host/picture_date_fields.h"

namespace host {
namespace {

// The smallest baseline JPEG header there is: SOI and EOI around nothing. The reader looks at the
// EXIF block only.
const std::string kBareJpeg("\xFF\xD8\xFF\xD9", 4);

std::optional<PictureDate> FromJpeg(const std::string& bytes) {
  return JpegPictureDate(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(ExifDateReader, ReadsTheDatesACameraWrites) {
  struct Case {
    const char* what;
    camhost_test::ExifDates dates;
    std::optional<PictureDate> expected;
  };
  const Case cases[] = {
      {"both",
       {"2021:03:04 05:06:07", "2022:01:01 00:00:00"},
       PictureDate{2021, 3, 4, 5, 6, 7, true}},
      {"when taken only", {"2021:03:04 05:06:07", ""}, PictureDate{2021, 3, 4, 5, 6, 7, true}},
      {"when changed only",
       {"", "2022:12:31 23:59:58"},
       PictureDate{2022, 12, 31, 23, 59, 58, false}},
      {"a clock never set",
       {"0000:00:00 00:00:00", "2022:12:31 23:59:58"},
       PictureDate{2022, 12, 31, 23, 59, 58, false}},
      {"neither", {"", ""}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<PictureDate> read =
        FromJpeg(camhost_test::WithExifDates(kBareJpeg, c.dates));
    ASSERT_EQ(read.has_value(), c.expected.has_value());
    if (!read) continue;
    camhost_test::ExpectSameDateAndTime(*read, *c.expected);
    EXPECT_EQ(read->original, c.expected->original);
  }
}

// A Motorola-order block whose IFD0 claims `claimed` entries but holds one, DateTime, with its
// text at textAt.
std::vector<uint8_t> BigEndianBlock(uint16_t claimed, uint32_t textAt) {
  std::vector<uint8_t> block = {'M', 'M', 0, 42, 0, 0, 0, 8};
  block.insert(block.end(), {static_cast<uint8_t>(claimed >> 8), static_cast<uint8_t>(claimed)});
  block.insert(block.end(), {0x01, 0x32, 0, 2, 0, 0, 0, 20});
  for (int shift = 24; shift >= 0; shift -= 8)
    block.push_back(static_cast<uint8_t>(textAt >> shift));
  const std::string text("2020:02:29 12:34:56\0", 20);
  block.insert(block.end(), text.begin(), text.end());  // at 22
  return block;
}

TEST(ExifDateReader, ReadsWhatADirectoryHoldsAndNothingOutsideTheBlock) {
  struct Case {
    const char* what;
    uint16_t claimed;
    uint32_t textAt;
    bool dated;
  };
  const Case cases[] = {
      {"a directory cut short after its entry", 9, 22, true},
      {"the whole of one entry", 1, 22, true},
      {"text running past the block", 1, 23, false},
      {"text far outside", 1, 0xFFFFFFF0u, false},
      {"no entries", 0, 22, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> block = BigEndianBlock(c.claimed, c.textAt);
    const std::optional<PictureDate> read = TiffPictureDate(block.data(), block.size());
    ASSERT_EQ(read.has_value(), c.dated);
    if (read) {
      EXPECT_EQ(read->year, 2020);
      EXPECT_EQ(read->day, 29);
      EXPECT_EQ(read->second, 56);
      EXPECT_FALSE(read->original);
    }
  }
}

}  // namespace
}  // namespace host
