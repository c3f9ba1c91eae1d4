// The date camhost files a picture under, read from the picture file by the reader this build has
// (libexif where there is one): as recorded, so that an EXIF block without a date gives none,
// never one a reader made up for it.
#include "host/import/exif_date.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "host/dated_jpeg.h"
#include "host/picture_date_fields.h"
#include "support/temp_folder.h"

namespace host {
namespace {

const std::string kBareJpeg("\xFF\xD8\xFF\xD9", 4);

// An Intel-order block whose IFD0 holds the orientation (6) and the pointer to the EXIF
// directory, which holds an ISO speed (100): the entries of a camera's block, without a date.
std::string UndatedFile() {
  const std::string block(
      "Exif\0\0"
      "II\x2A\0\x08\0\0\0"
      "\x02\0"
      "\x12\x01\x03\0\x01\0\0\0\x06\0\0\0"
      "\x69\x87\x04\0\x01\0\0\0\x26\0\0\0"
      "\0\0\0\0"
      "\x01\0"
      "\x27\x88\x03\0\x01\0\0\0\x64\0\0\0"
      "\0\0\0\0",
      6 + 8 + 2 + 24 + 4 + 2 + 12 + 4);
  const size_t length = block.size() + 2;
  return std::string("\xFF\xD8\xFF\xE1", 4) + static_cast<char>(length >> 8) +
         static_cast<char>(length & 0xFF) + block + "\xFF\xD9";
}

TEST(ExifDate, APictureFileGivesTheDateItsBlockRecordsAndNoOther) {
  struct Case {
    const char* what;
    std::string file;
    std::optional<PictureDate> expected;
  };
  const Case cases[] = {
      {"when taken", camhost_test::WithExifDates(kBareJpeg, {"2021:03:04 05:06:07", ""}),
       PictureDate{2021, 3, 4, 5, 6, 7, true}},
      {"when taken, before when changed",
       camhost_test::WithExifDates(kBareJpeg, {"2021:03:04 05:06:07", "2022:01:01 00:00:00"}),
       PictureDate{2021, 3, 4, 5, 6, 7, true}},
      {"when changed only", camhost_test::WithExifDates(kBareJpeg, {"", "2022:12:31 23:59:58"}),
       PictureDate{2022, 12, 31, 23, 59, 58, false}},
      {"a block with an EXIF directory but no date", UndatedFile(), std::nullopt},
      {"no block", kBareJpeg, std::nullopt},
  };
  const testing_support::TempFolder folder;
  const std::string path = folder.Join("picture.jpg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << c.file;
      ASSERT_TRUE(out.flush());
    }
    const std::optional<PictureDate> read = ReadPictureDate(path);
    ASSERT_EQ(read.has_value(), c.expected.has_value());
    if (!read) continue;
    camhost_test::ExpectSameDateAndTime(*read, *c.expected);
    EXPECT_EQ(read->original, c.expected->original);
  }
}

}  // namespace
}  // namespace host
