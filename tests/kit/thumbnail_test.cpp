#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "modules/kit/jpeg_bounds.h"
#include "modules/kit/thumbnail_fit.h"
#include "support/jpeg_markers.h"

namespace modulekit {
namespace {

// The thumbnail's rows and columns that hold any of the picture (the rest is black).
PixelSize LitArea(const std::vector<unsigned char>& thumbnail) {
  int rows = 0;
  int columns = 0;
  for (int y = 0; y < kThumbnailHeight; ++y) {
    int lit = 0;
    for (int x = 0; x < kThumbnailWidth; ++x) {
      if (thumbnail[(static_cast<size_t>(y) * kThumbnailWidth + x) * 3] != 0) ++lit;
    }
    if (lit > 0) ++rows;
    columns = std::max(columns, lit);
  }
  return {columns, rows};
}

DecodedPicture Grey(int width, int height) {
  return {width, height, std::vector<unsigned char>(static_cast<size_t>(width) * height * 3, 128)};
}

TEST(ThumbnailFit, ASideOfExactlyHalfAPixelRoundsUpWhateverTheOrientation) {
  struct Case {
    PixelSize stored;
    int orientation;
    PixelSize fitted;
  };
  const Case cases[] = {
      // 106 * 19 / 76 = 26.5 and 80 * 77 / 2464 = 2.5: a floating-point scale gave 26 and 2.
      {{76, 19}, 1, {106, 27}},
      {{19, 76}, 6, {106, 27}},
      {{77, 2464}, 1, {3, 80}},
      {{2464, 77}, 8, {3, 80}},
      // The box's own shape, and no aspect at all.
      {{1060, 800}, 1, {106, 80}},
      {{1, 1}, 1, {80, 80}},
      {{65535, 1}, 1, {106, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored.width) + "x" + std::to_string(c.stored.height) + " @" +
                 std::to_string(c.orientation));
    const PixelSize need = NeededDecodeSize(c.stored.width, c.stored.height, c.orientation);
    const bool swaps = c.orientation >= 5;
    const PixelSize stored = swaps ? PixelSize{c.fitted.height, c.fitted.width} : c.fitted;
    EXPECT_EQ(need, stored);
    EXPECT_EQ(LitArea(FitDecoded(Grey(c.stored.width, c.stored.height), c.stored.width,
                                 c.stored.height, c.orientation)),
              c.fitted);
  }
}

TEST(ThumbnailFit, EachPixelIsTheMeanOfThoseItCovers) {
  // Columns alternate black and white at twice the thumbnail's width: every pixel is grey.
  DecodedPicture stripes = Grey(212, 160);
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 212; ++x) {
      for (int c = 0; c < 3; ++c)
        stripes.rgb[(static_cast<size_t>(y) * 212 + x) * 3 + c] = x % 2 ? 255 : 0;
    }
  }
  const std::vector<unsigned char> thumbnail = FitDecoded(stripes, 212, 160, 1);
  ASSERT_EQ(thumbnail.size(), kThumbnailBytes);
  for (size_t i = 0; i < thumbnail.size(); ++i) ASSERT_EQ(thumbnail[i], 128) << i;
  EXPECT_THROW(FitDecoded(DecodedPicture{2, 2, {}}, 2, 2, 1), std::runtime_error);
}

// The fit written out pixel by pixel, each covered pixel turned upright on its own: what any
// quicker walk must give byte for byte.
std::vector<unsigned char> FitPixelByPixel(const DecodedPicture& decoded, int orientation) {
  const bool swaps = orientation >= 5 && orientation <= 8;
  const int uprightWidth = swaps ? decoded.height : decoded.width;
  const int uprightHeight = swaps ? decoded.width : decoded.height;
  const PixelSize fit = FitInto({uprightWidth, uprightHeight}, {kThumbnailWidth, kThumbnailHeight});
  const auto stored = [&](int u, int v) -> PixelSize {
    const int w = decoded.width;
    const int h = decoded.height;
    switch (orientation) {
      case 2:
        return {w - 1 - u, v};
      case 3:
        return {w - 1 - u, h - 1 - v};
      case 4:
        return {u, h - 1 - v};
      case 5:
        return {v, u};
      case 6:
        return {v, h - 1 - u};
      case 7:
        return {w - 1 - v, h - 1 - u};
      case 8:
        return {w - 1 - v, u};
      default:
        return {u, v};
    }
  };
  std::vector<unsigned char> thumbnail(kThumbnailBytes, 0);
  const int left = (kThumbnailWidth - fit.width) / 2;
  const int top = (kThumbnailHeight - fit.height) / 2;
  for (int y = 0; y < fit.height; ++y) {
    const int v0 = static_cast<int>(static_cast<long long>(y) * uprightHeight / fit.height);
    const int v1 = std::max(
        v0 + 1, static_cast<int>(static_cast<long long>(y + 1) * uprightHeight / fit.height));
    for (int x = 0; x < fit.width; ++x) {
      const int u0 = static_cast<int>(static_cast<long long>(x) * uprightWidth / fit.width);
      const int u1 = std::max(
          u0 + 1, static_cast<int>(static_cast<long long>(x + 1) * uprightWidth / fit.width));
      for (int c = 0; c < 3; ++c) {
        unsigned sum = 0;
        for (int v = v0; v < v1; ++v) {
          for (int u = u0; u < u1; ++u) {
            const PixelSize at = stored(u, v);
            sum += decoded.rgb[(static_cast<size_t>(at.height) * decoded.width + at.width) * 3 + c];
          }
        }
        const unsigned count = static_cast<unsigned>((v1 - v0) * (u1 - u0));
        thumbnail[(static_cast<size_t>(top + y) * kThumbnailWidth + left + x) * 3 + c] =
            static_cast<unsigned char>((sum + count / 2) / count);
      }
    }
  }
  return thumbnail;
}

TEST(ThumbnailFit, EveryOrientationAndScaleGivesThePixelByPixelMeans) {
  // Reductions (an embedded 160 x 120 thumbnail, a decode of a large picture), enlargements and
  // odd shapes, each in every orientation, of pixels that all differ.
  const PixelSize sizes[] = {{160, 120}, {120, 160}, {331, 97},  {40, 30},
                             {7, 200},   {1, 1},     {213, 161}, {2000, 1500}};
  uint32_t seed = 12345;
  for (const PixelSize size : sizes) {
    DecodedPicture picture = Grey(size.width, size.height);
    for (unsigned char& byte : picture.rgb) {
      seed = seed * 1664525u + 1013904223u;
      byte = static_cast<unsigned char>(seed >> 24);
    }
    for (int orientation = 0; orientation <= 9; ++orientation) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " @" +
                   std::to_string(orientation));
      EXPECT_EQ(FitDecoded(picture, size.width, size.height, orientation),
                FitPixelByPixel(picture, orientation));
    }
  }
}

// A frame header of the given kind and sampling (the first component's) and a first scan.
std::vector<unsigned char> Markers(unsigned char frame, int width, int height,
                                   unsigned char sampling, int scanComponents) {
  return test_support::JpegMarkers(frame, width, height, scanComponents, sampling);
}

TEST(ThumbnailBounds, EveryModuleRefusesWhatEitherBoundRefuses) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    bool whole;
    bool refused;
  };
  const Case cases[] = {
      {"a large camera's picture", Markers(0xC0, 14204, 10652, 0x22, 3), false, false},
      // Row by row, yet beyond what decoding may take: 256 megapixels.
      {"baseline 16000 x 16000", Markers(0xC0, 16000, 16000, 0x22, 3), false, true},
      // One component per scan: held whole, 864 MB of coefficients for 144 megapixels.
      {"baseline 12000 x 12000, a scan per component", Markers(0xC0, 12000, 12000, 0x11, 1), true,
       true},
      {"extended sequential 12000 x 12000", Markers(0xC1, 12000, 12000, 0x11, 3), false, false},
      // Arithmetic sequential: counted as held whole, the cautious reading.
      {"arithmetic 12000 x 12000", Markers(0xC9, 12000, 12000, 0x11, 3), true, true},
      {"progressive 7360 x 4912", Markers(0xC2, 7360, 4912, 0x22, 3), true, false},
      // Subsampled chroma takes less, but the count is of every component at full size: 9000 x
      // 5000 x 3 x 2 bytes are 270 MB.
      {"progressive 9000 x 5000 at 4:2:0", Markers(0xC2, 9000, 5000, 0x22, 3), true, true},
      {"header ending before the first scan", Markers(0xC0, 9000, 5000, 0x11, 0), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<JpegLayout> layout = ReadJpegLayout(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->buffersWholeImage, c.whole);
    EXPECT_EQ(WithinThumbnailBounds(*layout), !c.refused) << CoefficientBytes(*layout);
    if (c.refused) {
      EXPECT_THROW(CheckDecodeCost(*layout), JpegTooLarge);
    } else {
      EXPECT_NO_THROW(CheckDecodeCost(*layout));
    }
  }
}

TEST(ThumbnailBounds, CoefficientsAreCountedTheLargerWay) {
  const std::vector<unsigned char> odd = Markers(0xC2, 8, 8000, 0x11, 3);
  std::optional<JpegLayout> layout = ReadJpegLayout(odd.data(), odd.size());
  ASSERT_TRUE(layout.has_value());
  // Three components of 1 x 1000 blocks: 384000 bytes; two bytes per pixel and component: 384000.
  EXPECT_EQ(layout->sampledCoefficientBytes, 384000u);
  EXPECT_EQ(CoefficientBytes(*layout), 384000u);
  // 9 x 9 pixels take two blocks each way per component: the blocks count more than the pixels.
  const std::vector<unsigned char> padded = Markers(0xC2, 9, 9, 0x11, 3);
  layout = ReadJpegLayout(padded.data(), padded.size());
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(CoefficientBytes(*layout), 3u * 4 * 64 * 2);
  // 4:2:0 chroma: the pixels count more than the blocks.
  const std::vector<unsigned char> subsampled = Markers(0xC2, 1600, 1600, 0x22, 3);
  layout = ReadJpegLayout(subsampled.data(), subsampled.size());
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->sampledCoefficientBytes, (200u * 200 + 2 * 100 * 100) * 128);
  EXPECT_EQ(CoefficientBytes(*layout), 1600u * 1600 * 3 * 2);
  layout->buffersWholeImage = false;
  EXPECT_EQ(CoefficientBytes(*layout), 0u);
}

TEST(ThumbnailBounds, ASizeOnlyTheDecoderFoundIsJudgedTheSafeWay) {
  const std::vector<unsigned char> baseline = Markers(0xC0, 4000, 3000, 0x22, 3);
  // The markers agree with the decoder: their reading stands.
  JpegLayout judged = LayoutToJudge(baseline.data(), baseline.size(), {4000, 3000});
  EXPECT_FALSE(judged.buffersWholeImage);
  EXPECT_EQ(judged.components, 3);
  // A decoder that read another size, or bytes in which no frame header was found.
  for (const std::vector<unsigned char>& bytes :
       {baseline, std::vector<unsigned char>{0xFF, 0xD8, 0x12, 0x34}}) {
    judged = LayoutToJudge(bytes.data(), bytes.size(), {8000, 6000});
    EXPECT_EQ(judged.image, (PixelSize{8000, 6000}));
    EXPECT_TRUE(judged.buffersWholeImage);
    EXPECT_EQ(CoefficientBytes(judged), 8000u * 6000 * 4 * 2);
    EXPECT_FALSE(WithinThumbnailBounds(judged));
  }
  EXPECT_TRUE(WithinThumbnailBounds(LayoutToJudge(nullptr, 0, {1000, 1000})));
}

TEST(ThumbnailBounds, AFilesHeadIsJudgedByWhatItTells) {
  struct Case {
    const char* what;
    std::vector<unsigned char> head;
    bool refused;
  };
  const Case cases[] = {
      // Ending before its first scan: a sequential frame may go scan by scan.
      {"baseline 9000 x 5000, no scan yet", Markers(0xC0, 9000, 5000, 0x11, 0), false},
      {"progressive 9000 x 5000, no scan yet", Markers(0xC2, 9000, 5000, 0x22, 0), true},
      {"baseline 9000 x 5000, a scan per component", Markers(0xC0, 9000, 5000, 0x11, 1), true},
      {"baseline 16000 x 16000, no scan yet", Markers(0xC0, 16000, 16000, 0x11, 0), true},
      {"no frame header", {0xFF, 0xD8, 0x12, 0x34}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.refused) {
      EXPECT_THROW(CheckHeadCost(c.head.data(), c.head.size()), JpegTooLarge);
    } else {
      EXPECT_NO_THROW(CheckHeadCost(c.head.data(), c.head.size()));
    }
  }
}

TEST(ThumbnailBounds, ADecodeHoldingTooManyPixelsIsRefused) {
  EXPECT_NO_THROW(CheckDecodedSize({2048, 2048}));
  EXPECT_THROW(CheckDecodedSize({2049, 2048}), JpegTooLarge);
  EXPECT_THROW(CheckDecodedSize({65535, 65535}), JpegTooLarge);
}

TEST(ThumbnailBounds, MarkersAreReadOnlyAsFarAsTheFirstScan) {
  // Fill bytes and a marker without a length (TEM) before the frame header.
  std::vector<unsigned char> bytes = Markers(0xC0, 300, 200, 0x11, 3);
  bytes.insert(bytes.begin() + 2, {0xFF, 0xFF, 0xFF, 0x01});
  std::optional<JpegLayout> layout = ReadJpegLayout(bytes.data(), bytes.size());
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->image, (PixelSize{300, 200}));
  EXPECT_TRUE(layout->reachedScan);
  EXPECT_TRUE(layout->sequential);
  EXPECT_FALSE(layout->buffersWholeImage);
  // Cut before the scan: held whole, as far as anyone can tell.
  layout = ReadJpegLayout(bytes.data(), bytes.size() - 6);
  ASSERT_TRUE(layout.has_value());
  EXPECT_FALSE(layout->reachedScan);
  EXPECT_TRUE(layout->sequential);
  EXPECT_TRUE(layout->buffersWholeImage);
  const std::vector<unsigned char> none[] = {{0xFF, 0xD8, 0xFF, 0xD9}, {'G', 'I', 'F', '8'}, {}};
  for (const std::vector<unsigned char>& other : none) {
    EXPECT_FALSE(ReadJpegLayout(other.data(), other.size()).has_value());
  }
}

}  // namespace
}  // namespace modulekit
