// Thumbnails of JPEG files: libexif finds the embedded thumbnail and the orientation, TurboJPEG
// decodes, already scaled down as far as it can while still covering the box.
#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "modules/simcam/card.h"
#include "modules/simcam/orientation.h"
#include "modules/simcam/simcam_control.h"

namespace simcam {

namespace {

struct ExifLoaderUnref {
  void operator()(ExifLoader* loader) const { exif_loader_unref(loader); }
};
struct ExifDataUnref {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};
struct TurboJpegDestroy {
  void operator()(void* handle) const { tjDestroy(handle); }
};

struct ExifFacts {
  std::vector<unsigned char> thumbnail;  // a JPEG, empty when there is none
  int orientation = 1;
};

// The loader takes bytes only as far as the EXIF block, never the whole picture.
ExifFacts ReadExif(const std::vector<unsigned char>& head) {
  ExifFacts facts;
  std::unique_ptr<ExifLoader, ExifLoaderUnref> loader(exif_loader_new());
  if (!loader || head.empty()) return facts;
  exif_loader_write(loader.get(), const_cast<unsigned char*>(head.data()),
                    static_cast<unsigned int>(head.size()));
  std::unique_ptr<ExifData, ExifDataUnref> data(exif_loader_get_data(loader.get()));
  if (!data) return facts;
  ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1) {
    facts.orientation = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
  }
  if (data->data != nullptr && data->size > 0) {
    facts.thumbnail.assign(data->data, data->data + data->size);
  }
  return facts;
}

void Append(std::vector<unsigned char>& bytes, ByteStream& file, uint64_t upTo) {
  while (file.Remaining() > 0 && bytes.size() < upTo) {
    std::span<const unsigned char> piece =
        file.Next(static_cast<size_t>(std::min<uint64_t>(upTo - bytes.size(), 1u << 20)));
    bytes.insert(bytes.end(), piece.begin(), piece.end());
  }
}

// What a JPEG's frame header says about the decode: its size, and whether the decoder has to hold
// the whole picture's coefficients (progressive and multi-scan pictures) or works row by row.
struct FrameFacts {
  int64_t width = 0;
  int64_t height = 0;
  bool wholePicture = false;
  // Bytes of coefficients the whole picture has, at two bytes each, every component at its own
  // sampling.
  int64_t coefficientBytes = 0;
};

std::optional<FrameFacts> ReadFrame(const std::vector<unsigned char>& jpeg) {
  size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    if (jpeg[at] != 0xFF) return std::nullopt;
    const unsigned char marker = jpeg[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    const size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
    // Start of frame: every SOFn but DHT (C4), JPG (C8) and DAC (CC).
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (at + 10 > jpeg.size()) return std::nullopt;
      FrameFacts frame;
      frame.height = static_cast<int64_t>(jpeg[at + 5]) << 8 | jpeg[at + 6];
      frame.width = static_cast<int64_t>(jpeg[at + 7]) << 8 | jpeg[at + 8];
      const int components = jpeg[at + 9];
      if (at + 10 + 3 * static_cast<size_t>(components) > jpeg.size()) return std::nullopt;
      int64_t maxH = 1;
      int64_t maxV = 1;
      for (int c = 0; c < components; ++c) {
        const unsigned char factors = jpeg[at + 11 + 3 * c];
        maxH = std::max<int64_t>(maxH, factors >> 4);
        maxV = std::max<int64_t>(maxV, factors & 0x0F);
      }
      for (int c = 0; c < components; ++c) {
        const unsigned char factors = jpeg[at + 11 + 3 * c];
        const int64_t h = std::max(factors >> 4, 1);
        const int64_t v = std::max(factors & 0x0F, 1);
        const int64_t blocksWide = (frame.width * h / maxH + 7) / 8;
        const int64_t blocksHigh = (frame.height * v / maxV + 7) / 8;
        frame.coefficientBytes += blocksWide * blocksHigh * 64 * 2;
      }
      // Baseline (C0) and extended sequential Huffman (C1) pictures decode row by row.
      frame.wholePicture = marker != 0xC0 && marker != 0xC1;
      return frame;
    }
    if (marker == 0xDA || length < 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

// A picture beyond these has no thumbnail. A few hundred bytes can claim 65500x65500: decoding
// that costs gigabytes and minutes, for a picture no camera makes. Row-by-row decoding costs time
// with the pixel count; progressive decoding holds two bytes per coefficient of the whole picture.
constexpr int64_t kMaxPicturePixels = 200'000'000;
constexpr int64_t kMaxCoefficientBytes = 256ll << 20;

void CheckDecodeCost(const std::vector<unsigned char>& jpeg) {
  const std::optional<FrameFacts> frame = ReadFrame(jpeg);
  if (!frame) return;  // the decoder's own checks refuse it
  const int64_t pixels = frame->width * frame->height;
  const std::string size = std::to_string(frame->width) + "x" + std::to_string(frame->height);
  if (pixels > kMaxPicturePixels) {
    throw std::runtime_error("simcam: a picture of " + size + " is too large to thumbnail");
  }
  if (frame->wholePicture && frame->coefficientBytes > kMaxCoefficientBytes) {
    throw std::runtime_error("simcam: a progressive picture of " + size +
                             " takes too much memory to thumbnail");
  }
}

// Decodes the JPEG and fits it upright into the thumbnail, centred on black.
std::vector<unsigned char> FitJpeg(const std::vector<unsigned char>& jpeg, int orientation) {
  CheckDecodeCost(jpeg);
  std::unique_ptr<void, TurboJpegDestroy> decoder(tjInitDecompress());
  if (!decoder) throw std::runtime_error("simcam: no JPEG decoder");
  auto* source = const_cast<unsigned char*>(jpeg.data());
  const auto size = static_cast<unsigned long>(jpeg.size());
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(decoder.get(), source, size, &width, &height, &subsampling,
                          &colorspace) != 0 ||
      width <= 0 || height <= 0) {
    throw std::runtime_error(std::string("simcam: ") + tjGetErrorStr2(decoder.get()));
  }
  const bool swaps = SwapsSides(orientation);
  const int uprightWidth = swaps ? height : width;
  const int uprightHeight = swaps ? width : height;
  const double scale = std::min(static_cast<double>(kSimcamThumbnailWidth) / uprightWidth,
                                static_cast<double>(kSimcamThumbnailHeight) / uprightHeight);
  const int fitWidth = std::clamp(static_cast<int>(std::lround(uprightWidth * scale)), 1,
                                  static_cast<int>(kSimcamThumbnailWidth));
  const int fitHeight = std::clamp(static_cast<int>(std::lround(uprightHeight * scale)), 1,
                                   static_cast<int>(kSimcamThumbnailHeight));

  // The smallest decoded size that still covers the fitted box: less to decode, nothing lost.
  const int needWidth = swaps ? fitHeight : fitWidth;
  const int needHeight = swaps ? fitWidth : fitHeight;
  tjscalingfactor chosen{1, 1};
  int factorCount = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&factorCount);
  for (int i = 0; factors != nullptr && i < factorCount; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num > f.denom) continue;
    if (TJSCALED(width, f) >= needWidth && TJSCALED(height, f) >= needHeight &&
        f.num * chosen.denom < chosen.num * f.denom) {
      chosen = f;
    }
  }
  const int decodedWidth = TJSCALED(width, chosen);
  const int decodedHeight = TJSCALED(height, chosen);
  std::vector<unsigned char> decoded(static_cast<size_t>(decodedWidth) * decodedHeight * 3);
  if (tjDecompress2(decoder.get(), source, size, decoded.data(), decodedWidth, 0, decodedHeight,
                    TJPF_RGB, 0) != 0 &&
      tjGetErrorCode(decoder.get()) != TJERR_WARNING) {
    throw std::runtime_error(std::string("simcam: ") + tjGetErrorStr2(decoder.get()));
  }

  // Each thumbnail pixel averages the upright pixels it covers; enlarging repeats them.
  const int uprightDecodedWidth = swaps ? decodedHeight : decodedWidth;
  const int uprightDecodedHeight = swaps ? decodedWidth : decodedHeight;
  std::vector<unsigned char> thumbnail(kSimcamThumbnailBytes, 0);
  const int left = (kSimcamThumbnailWidth - fitWidth) / 2;
  const int top = (kSimcamThumbnailHeight - fitHeight) / 2;
  for (int y = 0; y < fitHeight; ++y) {
    const int v0 = y * uprightDecodedHeight / fitHeight;
    const int v1 = std::max(v0 + 1, (y + 1) * uprightDecodedHeight / fitHeight);
    for (int x = 0; x < fitWidth; ++x) {
      const int u0 = x * uprightDecodedWidth / fitWidth;
      const int u1 = std::max(u0 + 1, (x + 1) * uprightDecodedWidth / fitWidth);
      unsigned sum[3] = {0, 0, 0};
      for (int v = v0; v < v1; ++v) {
        for (int u = u0; u < u1; ++u) {
          const PixelPlace at = StoredPlace(orientation, u, v, decodedWidth, decodedHeight);
          const unsigned char* pixel =
              &decoded[(static_cast<size_t>(at.y) * decodedWidth + at.x) * 3];
          for (int c = 0; c < 3; ++c) sum[c] += pixel[c];
        }
      }
      const unsigned count = static_cast<unsigned>((v1 - v0) * (u1 - u0));
      unsigned char* out =
          &thumbnail[(static_cast<size_t>(top + y) * kSimcamThumbnailWidth + left + x) * 3];
      for (int c = 0; c < 3; ++c) out[c] = static_cast<unsigned char>((sum[c] + count / 2) / count);
    }
  }
  return thumbnail;
}

}  // namespace

std::vector<unsigned char> JpegFileThumbnail(ByteStream& file, const std::string& path) {
  // The EXIF block sits near the start: only a picture without a usable embedded thumbnail is
  // read whole, and one too large to decode is refused before that.
  constexpr uint64_t kHeadBytes = 256u << 10;
  std::vector<unsigned char> bytes;
  Append(bytes, file, kHeadBytes);
  const ExifFacts exif = ReadExif(bytes);
  if (!exif.thumbnail.empty()) {
    try {
      return FitJpeg(exif.thumbnail, exif.orientation);
    } catch (const std::runtime_error&) {
      // A broken embedded thumbnail: the picture itself still serves.
    }
  }
  try {
    CheckDecodeCost(bytes);
    Append(bytes, file, UINT64_MAX);
    return FitJpeg(bytes, exif.orientation);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string(error.what()) + " (" + path + ")");
  }
}

}  // namespace simcam
