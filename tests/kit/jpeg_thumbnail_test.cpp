// The shared thumbnailer's choice among what a module can fetch of a picture, over this target's
// decoder.
#include "modules/kit/jpeg_thumbnail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/orientation_blocks.h"
#include "kit/upright_pictures.h"
#include "modules/kit/jpeg_bounds.h"
#include "modules/simcam/sample_jpeg.h"

namespace {

using Bytes = std::vector<unsigned char>;
using upright_test::kEmbeddedColours;
using upright_test::UprightCase;
using upright_test::UprightMismatch;

// What a camera hands over of one picture, and how far the picture was read.
class FakeSource : public modulekit::PictureSource {
public:
  // No value means the camera hands over no block of its own, which the cases keep apart from an
  // empty block.
  std::optional<Bytes> exif;
  Bytes preview;
  Bytes picture;
  // The highest end offset asked for, capped at the picture's size; it stays 0 as long as no byte
  // of the picture is requested, which is how a test tells that the picture was left alone.
  uint64_t furthest = 0;

  std::optional<Bytes> ExifData() override { return exif; }
  Bytes Preview() override { return preview; }
  void ReadPicture(Bytes& bytes, uint64_t upTo) override {
    // A request past the end stops at the last byte: asking for 4000 bytes of a 13-byte picture
    // gives 13. The smaller value is taken in 64 bits, before the cast.
    const size_t end = static_cast<size_t>(std::min<uint64_t>(upTo, picture.size()));
    furthest = std::max<uint64_t>(furthest, end);
    // The caller's buffer must already hold the picture's first bytes, as only the missing rest is
    // appended: with 10 of 13 bytes present, offsets 10 to 12 are added. A buffer that reaches far
    // enough is left as it is.
    if (bytes.size() < end)
      bytes.insert(bytes.end(), picture.begin() + bytes.size(), picture.begin() + end);
  }
};

// The EXIF block of a file (its first APP1 segment's body), as a camera hands it over alone.
Bytes BlockOf(const Bytes& file) {
  // The big-endian length follows the two-byte start marker and the two-byte APP1 marker, and
  // counts its own two bytes. A length of 34 thus gives the 32 bytes at offsets 6 to 37. The file
  // must start with these two markers; nothing here checks it.
  const size_t length = static_cast<size_t>(file[4]) << 8 | file[5];
  return Bytes(file.begin() + 6, file.begin() + 4 + static_cast<std::ptrdiff_t>(length));
}

TEST(PictureThumbnail, EachRenditionIsTurnedUprightByThePicturesOrientation) {
  const UprightCase embedded = upright_test::CaseOf(6, true);
  const UprightCase plain = upright_test::CaseOf(6, false);
  const upright_test::Turn& quarter = plain.turn;
  // No JPEG start marker, so a case that passes with these bytes cannot have taken its pixels from
  // them.
  const Bytes notAPicture(4000, 0x55);
  simcam::ExifOptions brokenThumbnail{6, Bytes(300, 0x33)};
  // Painted in the embedded thumbnail's colours, while the picture has its own, so the colours of
  // the result tell which rendition was used.
  const Bytes turnedPreview = upright_test::StoredQuadrantsJpeg(80, 120, kEmbeddedColours, quarter);
  struct Case {
    const char* what;
    std::optional<Bytes> exif;
    Bytes preview;
    Bytes picture;
    // Refers to one of the locals above, which must outlive the table.
    const UprightCase& shows;  // its colours: the embedded thumbnail's or the picture's
    bool pictureRead;
  };
  const Case cases[] = {
      {"the embedded thumbnail, from the file's head",
       std::nullopt,
       {},
       upright_test::StoredJpeg(embedded),
       embedded,
       true},
      {"the embedded thumbnail, from a block handed over alone",
       BlockOf(upright_test::StoredJpeg(embedded)),
       {},
       notAPicture,
       embedded,
       false},
      {"a camera's preview, by the block's orientation", BlockOf(upright_test::StoredJpeg(plain)),
       turnedPreview, notAPicture, embedded, false},
      {"a camera's preview, when the embedded thumbnail is broken",
       BlockOf(simcam::WithExif(upright_test::StoredJpeg(plain), brokenThumbnail)), turnedPreview,
       notAPicture, embedded, false},
      // A block that says nothing: the picture's own is the one that counts.
      {"the picture, by its own orientation", Bytes{}, notAPicture, upright_test::StoredJpeg(plain),
       plain, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSource source;
    source.exif = c.exif;
    source.preview = c.preview;
    source.picture = c.picture;
    EXPECT_EQ(UprightMismatch(modulekit::PictureThumbnail(source), c.shows), "");
    // Right colours are not enough: where the block or the preview suffices, the picture must not
    // be fetched at all.
    EXPECT_EQ(source.furthest > 0, c.pictureRead);
  }
}

TEST(PictureThumbnail, AnOrientationRecordedInAnotherWholeNumberFormatTurnsItUpright) {
  using namespace orientation_blocks;
  struct Case {
    bool motorola;
    uint16_t format;
    int orientation;
    bool blockAlone;  // else the picture's own block
  };
  const Case cases[] = {
      {true, kLong, 6, true},
      {false, kSignedShort, 8, true},
      {false, kSignedLong, 6, false},
      {true, kSignedShort, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.motorola ? "MM " : "II ") << FormatName(c.format) << " " << c.orientation
                 << (c.blockAlone ? ", alone" : ", in the file"));
    const Bytes block =
        OrientationBlock(c.motorola, c.format, 1, static_cast<uint32_t>(c.orientation));
    const UprightCase embedded = upright_test::CaseOf(c.orientation, true);
    const UprightCase plain = upright_test::CaseOf(c.orientation, false);
    FakeSource source;
    // The block holds an orientation and no thumbnail, so the pixels must come from the preview
    // and the turn from the block.
    if (c.blockAlone) {
      source.exif = block;
      source.preview = upright_test::StoredQuadrantsJpeg(80, 120, kEmbeddedColours, plain.turn);
      source.picture = Bytes(4000, 0x55);
    } else {
      // With no block handed over and no preview, both the pixels and the turn can come only from
      // the file.
      source.picture = WithBlock(
          upright_test::StoredQuadrantsJpeg(160, 240, upright_test::kPictureColours, plain.turn),
          block);
    }
    EXPECT_EQ(UprightMismatch(modulekit::PictureThumbnail(source), c.blockAlone ? embedded : plain),
              "");
  }
}

TEST(PictureThumbnail, APictureRefusedByItsHeadIsReadNoFurther) {
  FakeSource source;
  source.picture = upright_test::DecompressionBomb();
  // Padding makes the file longer than the head, so that reading on would show in the furthest
  // offset instead of being hidden by the cap at the file's size.
  source.picture.resize(modulekit::kExifHeadBytes * 4, 0);
  EXPECT_THROW(modulekit::PictureThumbnail(source), modulekit::JpegTooLarge);
  EXPECT_EQ(source.furthest, modulekit::kExifHeadBytes);
}

TEST(PictureThumbnail, BytesThatAreNoJpegAreRefused) {
  const Bytes text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
  EXPECT_THROW(modulekit::JpegThumbnail(text.data(), text.size(), 1), std::runtime_error);
  EXPECT_THROW(modulekit::JpegThumbnail(nullptr, 0, 1), std::runtime_error);
  // Without a block or a preview the text is the last resort, and its failure must reach the
  // caller as an exception.
  FakeSource source;
  source.picture = text;
  EXPECT_THROW(modulekit::PictureThumbnail(source), std::runtime_error);
}

}  // namespace
