#include "modules/simcam/sample_jpeg.h"

#include <libexif/exif-data.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "modules/simcam/orientation.h"

namespace simcam {

namespace {

struct TurboJpegDestroy {
  void operator()(void* handle) const { tjDestroy(handle); }
};
struct TurboJpegFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
struct ExifDataUnref {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};

constexpr ExifByteOrder kByteOrder = EXIF_BYTE_ORDER_INTEL;

void SetOrientation(ExifData* data, int orientation) {
  ExifContent* ifd = data->ifd[EXIF_IFD_0];
  ExifEntry* entry = exif_content_get_entry(ifd, EXIF_TAG_ORIENTATION);
  if (entry == nullptr) {
    entry = exif_entry_new();
    if (entry == nullptr) throw std::runtime_error("no memory for an EXIF entry");
    exif_content_add_entry(ifd, entry);
    exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
    exif_entry_unref(entry);  // the content holds it now
  }
  exif_set_short(entry->data, kByteOrder, static_cast<ExifShort>(orientation));
}

}  // namespace

std::vector<unsigned char> EncodeJpeg(const RgbImage& image, int quality) {
  std::unique_ptr<void, TurboJpegDestroy> encoder(tjInitCompress());
  if (!encoder) throw std::runtime_error("no JPEG encoder");
  unsigned char* output = nullptr;
  unsigned long size = 0;
  const int result = tjCompress2(encoder.get(), image.rgb.data(), image.width, 0, image.height,
                                 TJPF_RGB, &output, &size, TJSAMP_444, quality, 0);
  std::unique_ptr<unsigned char, TurboJpegFree> owned(output);
  if (result != 0) throw std::runtime_error(tjGetErrorStr2(encoder.get()));
  return std::vector<unsigned char>(output, output + size);
}

RgbImage StoredForOrientation(const RgbImage& upright, int orientation) {
  const bool swaps = SwapsSides(orientation);
  RgbImage stored(swaps ? upright.height : upright.width, swaps ? upright.width : upright.height);
  for (int v = 0; v < upright.height; ++v) {
    for (int u = 0; u < upright.width; ++u) {
      const PixelPlace at = StoredPlace(orientation, u, v, stored.width, stored.height);
      std::memcpy(stored.At(at.x, at.y), upright.At(u, v), 3);
    }
  }
  return stored;
}

RgbImage ScaledToFit(const RgbImage& image, int width, int height) {
  const double scale = std::min(static_cast<double>(width) / image.width,
                                static_cast<double>(height) / image.height);
  RgbImage scaled(std::max(1, static_cast<int>(image.width * scale + 0.5)),
                  std::max(1, static_cast<int>(image.height * scale + 0.5)));
  for (int y = 0; y < scaled.height; ++y) {
    const int y0 = y * image.height / scaled.height;
    const int y1 = std::max(y0 + 1, (y + 1) * image.height / scaled.height);
    for (int x = 0; x < scaled.width; ++x) {
      const int x0 = x * image.width / scaled.width;
      const int x1 = std::max(x0 + 1, (x + 1) * image.width / scaled.width);
      unsigned sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        for (int sx = x0; sx < x1; ++sx) {
          for (int c = 0; c < 3; ++c) sum[c] += image.At(sx, sy)[c];
        }
      }
      const unsigned count = static_cast<unsigned>((y1 - y0) * (x1 - x0));
      for (int c = 0; c < 3; ++c) scaled.At(x, y)[c] = static_cast<unsigned char>(sum[c] / count);
    }
  }
  return scaled;
}

std::vector<unsigned char> WithExif(const std::vector<unsigned char>& jpeg,
                                    const ExifOptions& options) {
  if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) throw std::runtime_error("not a JPEG");
  std::unique_ptr<ExifData, ExifDataUnref> data(exif_data_new());
  if (!data) throw std::runtime_error("no memory for EXIF data");
  exif_data_set_byte_order(data.get(), kByteOrder);
  exif_data_set_data_type(data.get(), EXIF_DATA_TYPE_COMPRESSED);
  exif_data_fix(data.get());
  if (options.orientation != 0) SetOrientation(data.get(), options.orientation);
  if (!options.thumbnail.empty()) {
    // libexif frees it with the data, through its default allocator, free().
    data->data = static_cast<unsigned char*>(std::malloc(options.thumbnail.size()));
    if (data->data == nullptr) throw std::runtime_error("no memory for the EXIF thumbnail");
    std::memcpy(data->data, options.thumbnail.data(), options.thumbnail.size());
    data->size = static_cast<unsigned int>(options.thumbnail.size());
  }
  unsigned char* block = nullptr;
  unsigned int blockSize = 0;
  exif_data_save_data(data.get(), &block, &blockSize);
  std::unique_ptr<unsigned char, decltype(&std::free)> ownedBlock(block, &std::free);
  if (block == nullptr || blockSize + 2 > 0xFFFF) throw std::runtime_error("EXIF block too large");

  std::vector<unsigned char> out;
  out.reserve(jpeg.size() + blockSize + 4);
  out.insert(out.end(), jpeg.begin(), jpeg.begin() + 2);
  const unsigned length = blockSize + 2;
  out.insert(out.end(), {0xFF, 0xE1, static_cast<unsigned char>(length >> 8),
                         static_cast<unsigned char>(length & 0xFF)});
  out.insert(out.end(), block, block + blockSize);
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace simcam
