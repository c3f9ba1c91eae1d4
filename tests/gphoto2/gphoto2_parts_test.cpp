// The module's stateless parts: thumbnail geometry and decoding by the modules' shared
// thumbnailer over libjpeg-turbo, identifier assignment.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gphoto2/test_card.h"
#include "modules/gphoto2/picture_ids.h"
#include "modules/kit/exif_facts.h"
#include "modules/kit/jpeg_bounds.h"
#include "modules/kit/jpeg_decoder.h"
#include "modules/kit/jpeg_thumbnail.h"
#include "modules/kit/thumbnail_fit.h"
#include "support/jpeg_markers.h"

namespace gphoto2_module {
namespace {

using modulekit::ExifThumbnail;
using modulekit::FitInto;
using modulekit::JpegLayout;
using modulekit::JpegTooLarge;
using modulekit::kThumbnailBytes;
using modulekit::kThumbnailWidth;
using modulekit::PixelSize;
using modulekit::ReadJpegLayout;

// The camera's renditions as the module thumbnails them, upright already.
std::vector<unsigned char> ThumbnailFromJpeg(const unsigned char* jpeg, size_t size) {
  return modulekit::JpegThumbnail(jpeg, size, 1);
}

// What the decoder gives for a picture whose header claims image, asked to cover target.
PixelSize DecodeSizeCovering(PixelSize image, PixelSize target) {
  const std::vector<unsigned char> jpeg = gphoto2_test::ClaimingSize(
      gphoto2_test::MakeJpeg(16, 16, gphoto2_test::kImageColours), image.width, image.height);
  modulekit::JpegDecoder decoder(jpeg.data(), jpeg.size());
  EXPECT_EQ(decoder.Size(), image);
  return decoder.ScaledSize(target);
}

// The bounds, and what the decoder would hold at the scale the thumbnail takes.
bool WithinDecodeBounds(const JpegLayout& layout) {
  if (!modulekit::WithinThumbnailBounds(layout)) return false;
  try {
    modulekit::CheckDecodedSize(DecodeSizeCovering(
        layout.image, modulekit::NeededDecodeSize(layout.image.width, layout.image.height, 1)));
    return true;
  } catch (const JpegTooLarge&) {
    return false;
  }
}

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

// A frame header and a first scan, as markers alone.
std::vector<unsigned char> Markers(unsigned char frame, int width, int height, int scanComponents) {
  return test_support::JpegMarkers(frame, width, height, scanComponents);
}

TEST(ThumbnailBounds, TheHeaderTellsSizeAndWhetherTheWholeImageIsBuffered) {
  using gphoto2_test::kImageColours;
  using gphoto2_test::MakeJpeg;
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    std::optional<JpegLayout> layout;
  };
  const Case cases[] = {
      {"baseline", MakeJpeg(640, 480, kImageColours), JpegLayout{{640, 480}, 3, false}},
      {"progressive", MakeJpeg(640, 480, kImageColours, 0, true), JpegLayout{{640, 480}, 3, true}},
      {"baseline, one component per scan", Markers(0xC0, 300, 200, 1),
       JpegLayout{{300, 200}, 3, true}},
      {"baseline, every component in the scan", Markers(0xC0, 300, 200, 3),
       JpegLayout{{300, 200}, 3, false}},
      {"arithmetic progressive", Markers(0xCA, 300, 200, 3), JpegLayout{{300, 200}, 3, true}},
      {"header ending before the first scan", Markers(0xC0, 300, 200, 0),
       JpegLayout{{300, 200}, 3, true}},
      {"no frame", {0xFF, 0xD8, 0xFF, 0xD9}, std::nullopt},
      {"no JPEG", {'G', 'I', 'F', '8', '9', 'a'}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<JpegLayout> layout = ReadJpegLayout(c.bytes.data(), c.bytes.size());
    ASSERT_EQ(layout.has_value(), c.layout.has_value());
    if (!layout) continue;
    EXPECT_EQ(layout->image, c.layout->image);
    EXPECT_EQ(layout->components, c.layout->components);
    EXPECT_EQ(layout->buffersWholeImage, c.layout->buffersWholeImage);
  }
}

TEST(ThumbnailBounds, PicturesClaimingTooManyPixelsAreRefusedBeforeTheDecoderStarts) {
  using gphoto2_test::ClaimingSize;
  using gphoto2_test::kImageColours;
  using gphoto2_test::MakeJpeg;
  const std::vector<unsigned char> baseline = MakeJpeg(16, 16, kImageColours);
  const std::vector<unsigned char> progressive = MakeJpeg(16, 16, kImageColours, 0, true);
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    bool refused;
  };
  const Case cases[] = {
      // 2.4 GB of coefficients, from a file of a few hundred bytes.
      {"progressive 20000 x 20000", ClaimingSize(progressive, 20000, 20000), true},
      {"progressive 65500 x 65500", ClaimingSize(progressive, 65500, 65500), true},
      // Decoded at 1/8: 8188 x 8188, 200 MB of output.
      {"baseline 65500 x 65500", ClaimingSize(baseline, 65500, 65500), true},
      {"baseline 20000 x 20000", ClaimingSize(baseline, 20000, 20000), true},
      // A large camera's picture and a large progressive one stay within the bounds.
      {"baseline 14204 x 10652", ClaimingSize(baseline, 14204, 10652), false},
      {"progressive 7360 x 4912", ClaimingSize(progressive, 7360, 4912), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LT(c.bytes.size(), 1024u);
    std::optional<JpegLayout> layout = ReadJpegLayout(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(WithinDecodeBounds(*layout), !c.refused)
        << modulekit::CoefficientBytes(*layout) / (1 << 20) << " MiB of coefficients";
    if (c.refused) {
      // The bound's own error, raised before decoding: a decoder that ran out of memory would
      // fail with a plain std::runtime_error instead.
      EXPECT_THROW(ThumbnailFromJpeg(c.bytes.data(), c.bytes.size()), JpegTooLarge);
    }
  }
  EXPECT_GT(
      modulekit::CoefficientBytes(*ReadJpegLayout(cases[0].bytes.data(), cases[0].bytes.size())),
      uint64_t{2} << 30);
}

TEST(ThumbnailBounds, PicturesBeyondTheModulesPixelBoundAreRefusedAtAnyScale) {
  using gphoto2_test::ClaimingSize;
  const std::vector<unsigned char> baseline =
      gphoto2_test::MakeJpeg(16, 16, gphoto2_test::kImageColours);
  // 256 megapixels decode at 1/8 to 2000 x 2000, within the scaled bound, but the decoder still
  // works through every one of them.
  const std::vector<unsigned char> beyond = ClaimingSize(baseline, 16000, 16000);
  std::optional<JpegLayout> layout = ReadJpegLayout(beyond.data(), beyond.size());
  ASSERT_TRUE(layout.has_value());
  EXPECT_FALSE(WithinDecodeBounds(*layout));
  EXPECT_THROW(ThumbnailFromJpeg(beyond.data(), beyond.size()), JpegTooLarge);
  // Just under 200 megapixels.
  const std::vector<unsigned char> within = ClaimingSize(baseline, 14142, 14142);
  layout = ReadJpegLayout(within.data(), within.size());
  ASSERT_TRUE(layout.has_value());
  EXPECT_TRUE(WithinDecodeBounds(*layout));
}

TEST(ThumbnailBounds, ProgressivePicturesWithinTheBoundsStillMakeThumbnails) {
  std::vector<unsigned char> progressive =
      gphoto2_test::MakeJpeg(640, 480, gphoto2_test::kImageColours, 0, true);
  std::vector<unsigned char> rgb = ThumbnailFromJpeg(progressive.data(), progressive.size());
  ASSERT_EQ(rgb.size(), kThumbnailBytes);
  // The top-left quadrant's colour, a quarter in from the corner.
  const unsigned char* pixel = &rgb[(20 * kThumbnailWidth + 26) * 3];
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[c], gphoto2_test::kImageColours[0][c], 40);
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

TEST(PictureIds, AGonePicturesIdentifierIsNeverInheritedByOneWhoseFirstChoiceItWas) {
  // Two paths with one first-choice hash (the pair the module test uses).
  const std::string earlier = "/100TEST/C909548.JPG";
  const std::string later = "/100TEST/C1121624.JPG";
  ASSERT_EQ(PathHash(earlier, 0), PathHash(later, 0));
  PictureIdAllocator allocator({});
  const std::vector<int32_t> gone = allocator.Assign({earlier});
  // The earlier file is deleted; the later one appears with the earlier one's identifier free.
  const std::vector<int32_t> arrived = allocator.Assign({later});
  EXPECT_NE(arrived, gone);
  EXPECT_EQ(static_cast<uint32_t>(arrived[0]), PathHash(later, 1));
  // The earlier path, back again, is the same picture to the host: its identifier returns.
  EXPECT_EQ(allocator.Assign({earlier, later}), (std::vector<int32_t>{gone[0], arrived[0]}));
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
