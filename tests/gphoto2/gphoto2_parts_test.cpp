// The module's stateless parts: thumbnail geometry and decoding, identifier assignment.
#include <gtest/gtest.h>

#include <stdexcept>

#include "gphoto2/test_card.h"
#include "modules/gphoto2/picture_ids.h"
#include "modules/gphoto2/thumbnail.h"

namespace gphoto2_module {
namespace {

TEST(ThumbnailGeometry, FitKeepsTheAspectInsideTheBox) {
  struct Case {
    PixelSize image;
    PixelSize fitted;
  };
  const Case cases[] = {
      {{640, 480}, {106, 80}},   // 4:3 fills the box (79.5 rounds up)
      {{480, 640}, {60, 80}},    // portrait: bound by the height
      {{1600, 900}, {106, 60}},  // 16:9: bound by the width
      {{106, 80}, {106, 80}},    // already the size
      {{53, 40}, {106, 80}},     // small pictures are enlarged
      {{5000, 10}, {106, 1}},    // never below one pixel
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitInto(c.image, {106, 80}), c.fitted) << c.image.width << "x" << c.image.height;
  }
}

TEST(ThumbnailGeometry, DecodingUsesTheSmallestDctScaleThatStillCovers) {
  struct Case {
    PixelSize image;
    PixelSize decoded;
  };
  const Case cases[] = {
      {{4000, 3000}, {500, 375}},  // 1/8 is the smallest scale there is
      {{640, 480}, {160, 120}},    // 2/8: 1/8 would give 80 x 60
      {{400, 300}, {150, 113}},    // 3/8: 2/8 gives 100 wide, short of 106
      {{106, 80}, {106, 80}},      // 1/1
      {{53, 40}, {106, 80}},       // enlarged by 2, which exactly covers
      {{20, 10}, {40, 20}},        // nothing covers: the largest scale
  };
  for (const Case& c : cases) {
    PixelSize fitted = FitInto(c.image, {106, 80});
    EXPECT_EQ(DecodeSizeCovering(c.image, fitted), c.decoded)
        << c.image.width << "x" << c.image.height;
  }
}

TEST(ThumbnailDecoding, RejectsDataThatIsNoJpeg) {
  const unsigned char text[] = "not a picture at all";
  EXPECT_THROW(ThumbnailFromJpeg(text, sizeof text), std::runtime_error);
  EXPECT_THROW(ThumbnailFromJpeg(nullptr, 0), std::runtime_error);
}

TEST(ThumbnailDecoding, FindsTheExifThumbnailWhenThereIsOne) {
  std::vector<unsigned char> thumbnail =
      gphoto2_test::MakeJpeg(160, 120, gphoto2_test::kExifColours);
  std::vector<unsigned char> plain = gphoto2_test::MakeJpeg(320, 240, gphoto2_test::kImageColours);
  std::vector<unsigned char> withExif = gphoto2_test::WithExifThumbnail(plain, thumbnail);
  EXPECT_EQ(ExifThumbnail(withExif.data(), withExif.size()), thumbnail);
  EXPECT_EQ(ExifThumbnail(plain.data(), plain.size()), std::nullopt);
  // The file with its EXIF block still decodes as the image.
  EXPECT_EQ(ThumbnailFromJpeg(withExif.data(), withExif.size()),
            ThumbnailFromJpeg(plain.data(), plain.size()));
}

TEST(PictureIds, PathsKeepTheirIdentifiersAndCollisionsMoveOn) {
  const std::string a = "/DCIM/100TEST/A.JPG";
  const std::string b = "/DCIM/100TEST/B.JPG";
  // Reserving a's first choice stands in for a collision with it.
  PictureIdAllocator allocator({static_cast<int32_t>(PathHash(a, 0))});
  std::vector<int32_t> first = allocator.Assign({a, b});
  EXPECT_EQ(static_cast<uint32_t>(first[0]), PathHash(a, 1));
  EXPECT_EQ(static_cast<uint32_t>(first[1]), PathHash(b, 0));
  // Order and absence do not move identifiers.
  EXPECT_EQ(allocator.Assign({b}), std::vector<int32_t>{first[1]});
  EXPECT_EQ(allocator.Assign({b, a}), (std::vector<int32_t>{first[1], first[0]}));
}

TEST(PictureIds, HashIsFnv1aOverSaltThenPath) {
  // Identifiers outlive a run, so the function must not drift: fixed values.
  EXPECT_EQ(PathHash("", 0), 0x4b95f515u);
  EXPECT_EQ(PathHash("/DCIM/A.JPG", 0), 0x9dec4634u);
  EXPECT_EQ(PathHash("/DCIM/A.JPG", 1), 0xee94db5fu);
  EXPECT_NE(PathHash("/a", 0), PathHash("/a", 1));
  EXPECT_NE(PathHash("/a", 0), PathHash("/b", 0));
}

}  // namespace
}  // namespace gphoto2_module
