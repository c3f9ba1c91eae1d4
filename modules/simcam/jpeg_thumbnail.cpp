// Thumbnails of JPEG files: libexif finds the embedded thumbnail and the orientation, TurboJPEG
// decodes, already scaled down as far as it can while still covering the box.
#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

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

// The loader reads only as far as the EXIF block, never the whole picture.
ExifFacts ReadExif(const std::string& path) {
  ExifFacts facts;
  std::unique_ptr<ExifLoader, ExifLoaderUnref> loader(exif_loader_new());
  if (!loader) return facts;
  exif_loader_write_file(loader.get(), path.c_str());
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

std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("simcam: cannot read " + path);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(file),
                                    std::istreambuf_iterator<char>());
}

// Decodes the JPEG and fits it upright into the thumbnail, centred on black.
std::vector<unsigned char> FitJpeg(const std::vector<unsigned char>& jpeg, int orientation) {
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

std::vector<unsigned char> JpegFileThumbnail(const std::string& path) {
  const ExifFacts exif = ReadExif(path);
  if (!exif.thumbnail.empty()) {
    try {
      return FitJpeg(exif.thumbnail, exif.orientation);
    } catch (const std::runtime_error&) {
      // A broken embedded thumbnail: the picture itself still serves.
    }
  }
  return FitJpeg(ReadFile(path), exif.orientation);
}

}  // namespace simcam
