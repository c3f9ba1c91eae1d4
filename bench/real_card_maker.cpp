// Writes a memory card the way a camera lays it out, for bench/real_card_bench.sh:
//   real_card_maker FOLDER COUNT small|camera
// FOLDER/DCIM/100TEST, 101TEST, ... with at most 999 pictures each, named IMG00001.JPG onwards
// (unique over the whole card, so a flat import folder holds every one of them). Every picture
// carries an EXIF block with a 160 x 120 JPEG thumbnail. "small" pictures are 320 x 240 (about
// 20 KB); "camera" pictures are 4000 x 3000 with grain (about 5 MB).
//
// Encoding 30,000 pictures would take minutes, so a few distinct images are encoded once and
// each file differs from the others by its EXIF fields (date, unique ID) only.
#include <libexif/exif-data.h>
#include <turbojpeg.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kPicturesPerFolder = 999;  // what a camera puts in one DCIM folder at most
constexpr int kFirstFolderNumber = 100;
constexpr int kDistinctImages = 6;
constexpr int kThumbnailWidth = 160;
constexpr int kThumbnailHeight = 120;
constexpr int kThumbnailQuality = 80;
constexpr size_t kUniqueIdLength = 32;  // EXIF ImageUniqueID: 32 hex digits

struct PictureKind {
  int width;
  int height;
  int quality;
  int grain;  // amplitude of the per-pixel noise; it is what makes camera pictures large
};

constexpr PictureKind kSmall{320, 240, 85, 12};
constexpr PictureKind kCamera{4000, 3000, 92, 24};

// A cheap, repeatable noise source, so the same card comes out byte for byte on every run.
struct Noise {
  uint32_t state;
  int Next(int amplitude) {
    state = state * 1664525u + 1013904223u;
    return amplitude == 0 ? 0 : static_cast<int>((state >> 16) % (2 * amplitude + 1)) - amplitude;
  }
};

uint8_t Clamp(int value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

// Diagonal colour bands, different per image, so the thumbnails are told apart at a glance.
std::vector<uint8_t> Pattern(int width, int height, int image, int grain) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  Noise noise{static_cast<uint32_t>(image * 7919 + width)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int band = ((x * 8 / width) + (y * 6 / height) + image) % 6;
      uint8_t* pixel = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      pixel[0] = Clamp(40 + band * 35 + noise.Next(grain));
      pixel[1] = Clamp(220 - band * 30 + image * 10 + noise.Next(grain));
      pixel[2] = Clamp(60 + (x * 120 / width) + noise.Next(grain));
    }
  }
  return rgb;
}

struct TurboDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
struct TurboBufferDeleter {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
struct ExifDataDeleter {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};
struct FreeDeleter {
  void operator()(unsigned char* buffer) const { std::free(buffer); }
};

std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgb, int width, int height,
                                int quality) {
  std::unique_ptr<void, TurboDeleter> encoder(tjInitCompress());
  if (!encoder) throw std::runtime_error("TurboJPEG: cannot make an encoder");
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int failed = tjCompress2(encoder.get(), rgb.data(), width, 0, height, TJPF_RGB, &out, &size,
                                 TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
  std::unique_ptr<unsigned char, TurboBufferDeleter> owned(out);
  if (failed != 0) throw std::runtime_error(std::string("TurboJPEG: ") + tjGetErrorStr());
  return {out, out + size};
}

// The JPEG without its JFIF APP0 segment: camera files begin with the EXIF APP1 segment.
std::vector<uint8_t> WithoutJfif(const std::vector<uint8_t>& jpeg) {
  if (jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) {
    const size_t length = (static_cast<size_t>(jpeg[4]) << 8) | jpeg[5];
    const auto body = jpeg.begin() + 4 + static_cast<std::ptrdiff_t>(length);
    std::vector<uint8_t> stripped;
    stripped.reserve(2 + static_cast<size_t>(jpeg.end() - body));
    stripped.push_back(0xFF);
    stripped.push_back(0xD8);
    stripped.insert(stripped.end(), body, jpeg.end());
    return stripped;
  }
  return jpeg;
}

// An ASCII entry this program owns the bytes of, so it can rewrite them for every file.
ExifEntry* AddAscii(ExifData* data, ExifIfd ifd, ExifTag tag, const std::string& text) {
  ExifMem* memory = exif_mem_new_default();
  ExifEntry* entry = exif_entry_new_mem(memory);
  const size_t size = text.size() + 1;
  entry->data = static_cast<unsigned char*>(exif_mem_alloc(memory, static_cast<ExifLong>(size)));
  exif_mem_unref(memory);
  if (entry->data == nullptr) {
    exif_entry_unref(entry);
    throw std::runtime_error("libexif: out of memory");
  }
  entry->tag = tag;
  entry->format = EXIF_FORMAT_ASCII;
  entry->components = size;
  entry->size = static_cast<unsigned int>(size);
  std::memcpy(entry->data, text.c_str(), size);
  exif_content_add_entry(data->ifd[ifd], entry);
  exif_entry_unref(entry);  // the IFD holds it now
  return entry;
}

void AddShort(ExifData* data, ExifIfd ifd, ExifTag tag, ExifShort value) {
  ExifEntry* entry = exif_entry_new();
  exif_content_add_entry(data->ifd[ifd], entry);
  exif_entry_initialize(entry, tag);
  exif_set_short(entry->data, exif_data_get_byte_order(data), value);
  exif_entry_unref(entry);
}

// One distinct picture: its pixels encoded once, its EXIF block rewritten for every file.
class PictureTemplate {
public:
  PictureTemplate(const PictureKind& kind, int image)
      : jpeg_(WithoutJfif(EncodeJpeg(Pattern(kind.width, kind.height, image, kind.grain),
                                     kind.width, kind.height, kind.quality))),
        thumbnail_(EncodeJpeg(Pattern(kThumbnailWidth, kThumbnailHeight, image, 0), kThumbnailWidth,
                              kThumbnailHeight, kThumbnailQuality)),
        exif_(exif_data_new()) {
    if (!exif_) throw std::runtime_error("libexif: out of memory");
    ExifData* data = exif_.get();
    exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
    exif_data_set_data_type(data, EXIF_DATA_TYPE_COMPRESSED);
    exif_data_fix(data);  // the tags every EXIF reader expects (version, resolution, ...)
    AddAscii(data, EXIF_IFD_0, EXIF_TAG_MAKE, "Bench");
    AddAscii(data, EXIF_IFD_0, EXIF_TAG_MODEL, "Bench Card Maker");
    AddShort(data, EXIF_IFD_0, EXIF_TAG_ORIENTATION, 1);
    date_ = AddAscii(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, "2024:01:01 00:00:00");
    uniqueId_ =
        AddAscii(data, EXIF_IFD_EXIF, EXIF_TAG_IMAGE_UNIQUE_ID, std::string(kUniqueIdLength, '0'));
    AddShort(data, EXIF_IFD_1, EXIF_TAG_COMPRESSION, 6);  // the thumbnail is a JPEG
    // The thumbnail stays this object's; it is detached again before libexif frees the data.
    data->data = thumbnail_.data();
    data->size = static_cast<unsigned int>(thumbnail_.size());
  }
  ~PictureTemplate() {
    exif_->data = nullptr;
    exif_->size = 0;
  }
  PictureTemplate(const PictureTemplate&) = delete;
  PictureTemplate& operator=(const PictureTemplate&) = delete;

  // The file for picture `number`: SOI, APP1 with EXIF and thumbnail, then the encoded image.
  std::vector<uint8_t> File(int number) {
    const int seconds = number % 60;
    const int minutes = number / 60 % 60;
    const int hours = number / 3600 % 24;
    char date[20];
    std::snprintf(date, sizeof date, "2024:01:%02d %02d:%02d:%02d", 1 + number / 86400 % 28, hours,
                  minutes, seconds);
    std::memcpy(date_->data, date, sizeof date);
    char id[kUniqueIdLength + 1];
    std::snprintf(id, sizeof id, "%032x", static_cast<unsigned>(number));
    std::memcpy(uniqueId_->data, id, sizeof id);

    unsigned char* block = nullptr;
    unsigned int blockSize = 0;
    exif_data_save_data(exif_.get(), &block, &blockSize);
    std::unique_ptr<unsigned char, FreeDeleter> owned(block);
    if (block == nullptr || blockSize + 2 > 0xFFFF) {
      throw std::runtime_error("libexif: cannot write the EXIF block");
    }
    // SOI, then the APP1 marker and its length, which counts itself but not the marker.
    const size_t segmentLength = blockSize + 2;
    const std::array<uint8_t, 6> head{0xFF,
                                      0xD8,
                                      0xFF,
                                      0xE1,
                                      static_cast<uint8_t>(segmentLength >> 8),
                                      static_cast<uint8_t>(segmentLength & 0xFF)};
    std::vector<uint8_t> file(head.size() + blockSize + jpeg_.size() - 2);
    std::memcpy(file.data(), head.data(), head.size());
    std::memcpy(file.data() + head.size(), block, blockSize);
    std::memcpy(file.data() + head.size() + blockSize, jpeg_.data() + 2, jpeg_.size() - 2);
    return file;
  }

private:
  std::vector<uint8_t> jpeg_;
  std::vector<uint8_t> thumbnail_;
  std::unique_ptr<ExifData, ExifDataDeleter> exif_;
  ExifEntry* date_ = nullptr;
  ExifEntry* uniqueId_ = nullptr;
};

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[3], "small") != 0 && std::strcmp(argv[3], "camera") != 0)) {
    std::fprintf(stderr, "usage: %s FOLDER COUNT small|camera\n", argv[0]);
    return 2;
  }
  const fs::path card = argv[1];
  const int count = std::atoi(argv[2]);
  const PictureKind& kind = std::strcmp(argv[3], "camera") == 0 ? kCamera : kSmall;
  if (count <= 0 || count > 99999) {
    std::fprintf(stderr, "%s: COUNT must be 1 to 99999\n", argv[0]);
    return 2;
  }
  try {
    std::vector<std::unique_ptr<PictureTemplate>> templates;
    for (int image = 0; image < kDistinctImages && image < count; ++image) {
      templates.push_back(std::make_unique<PictureTemplate>(kind, image));
    }
    uintmax_t bytes = 0;
    fs::path folder;
    for (int number = 1; number <= count; ++number) {
      if ((number - 1) % kPicturesPerFolder == 0) {
        char name[32];
        std::snprintf(name, sizeof name, "%03dTEST",
                      kFirstFolderNumber + (number - 1) / kPicturesPerFolder);
        folder = card / "DCIM" / name;
        fs::create_directories(folder);
      }
      char name[32];
      std::snprintf(name, sizeof name, "IMG%05d.JPG", number);
      const std::vector<uint8_t> file = templates[number % templates.size()]->File(number);
      WriteFile(folder / name, file);
      bytes += file.size();
    }
    std::printf("%d pictures, %ju bytes in %s\n", count, bytes, card.string().c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
}
