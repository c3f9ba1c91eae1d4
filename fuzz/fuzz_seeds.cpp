// Writes the starting corpus of a fuzz target into a folder: inputs the project's own writers
// make, so that the fuzzer begins from well-formed files and works outwards from there.
//   camera_fuzz_seeds exif_date|exif_facts|gallery_request|thumbnail FOLDER
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/dated_jpeg.h"
#include "modules/simcam/sample_jpeg.h"

namespace {

void Write(const std::string& folder, const std::string& name, const std::string& bytes) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Text(const std::vector<unsigned char>& bytes) { return {bytes.begin(), bytes.end()}; }

// A small picture, so that the seeds stay well inside the fuzzer's input size.
std::vector<unsigned char> SmallJpeg(int width, int height) {
  simcam::RgbImage image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* pixel = image.At(x, y);
      pixel[0] = static_cast<unsigned char>(x * 255 / width);
      pixel[1] = static_cast<unsigned char>(y * 255 / height);
      pixel[2] = 128;
    }
  }
  return simcam::EncodeJpeg(image, 50);
}

// What follows "Exif\0\0": the TIFF structure on its own.
std::string TiffOf(const std::string& jpeg) {
  const size_t at = jpeg.find(std::string("Exif\0\0", 6));
  return at == std::string::npos ? std::string() : jpeg.substr(at + 6);
}

void ExifDateSeeds(const std::string& folder) {
  const std::string jpeg = Text(SmallJpeg(8, 8));
  const struct {
    const char* name;
    camhost_test::ExifDates dates;
  } kCases[] = {
      {"both", {"2024:03:05 14:07:09", "2024:03:06 08:00:00"}},
      {"original", {"1999:12:31 23:59:59", ""}},
      {"modified", {"", "2001:01:01 00:00:00"}},
      {"no-clock", {"0000:00:00 00:00:00", "0000:00:00 00:00:00"}},
      {"leap-days", {"2024:02:29 12:00:00", "2100:02:29 12:00:00"}},
  };
  for (const auto& seed : kCases) {
    const std::string dated = camhost_test::WithExifDates(jpeg, seed.dates);
    Write(folder, std::string("jpeg-") + seed.name, dated);
    Write(folder, std::string("tiff-") + seed.name, TiffOf(dated));
  }
}

void ExifFactsSeeds(const std::string& folder) {
  const std::vector<unsigned char> jpeg = SmallJpeg(16, 8);
  const std::vector<unsigned char> thumbnail = SmallJpeg(4, 4);
  Write(folder, "plain", Text(jpeg));
  for (int orientation : {1, 6, 8}) {
    Write(folder, "orientation-" + std::to_string(orientation),
          Text(simcam::WithExif(jpeg, {orientation, {}})));
  }
  Write(folder, "thumbnail", Text(simcam::WithExif(jpeg, {0, thumbnail})));
  Write(folder, "thumbnail-orientation-3", Text(simcam::WithExif(jpeg, {3, thumbnail})));
}

// The picture with its frame header claiming width x height pixels.
std::vector<unsigned char> ClaimingSize(std::vector<unsigned char> jpeg, int width, int height) {
  for (size_t at = 2; at + 9 <= jpeg.size();) {
    if (jpeg[at + 1] == 0xC0) {
      jpeg[at + 5] = static_cast<unsigned char>(height >> 8);
      jpeg[at + 6] = static_cast<unsigned char>(height);
      jpeg[at + 7] = static_cast<unsigned char>(width >> 8);
      jpeg[at + 8] = static_cast<unsigned char>(width);
      break;
    }
    at += 2 + (static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3]);
  }
  return jpeg;
}

// Pictures as a module thumbnails them: turned, with an embedded thumbnail, and claiming to be
// huge; each also as a rendition after a first byte that gives its orientation.
void ThumbnailSeeds(const std::string& folder) {
  const std::vector<unsigned char> jpeg = SmallJpeg(24, 16);
  const std::vector<unsigned char> thumbnail = SmallJpeg(6, 4);
  const std::vector<unsigned char> bomb = ClaimingSize(SmallJpeg(8, 8), 65535, 65535);
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
  } kCases[] = {
      {"plain", jpeg},
      {"orientation-6", simcam::WithExif(jpeg, {6, {}})},
      {"thumbnail-orientation-8", simcam::WithExif(jpeg, {8, thumbnail})},
      {"bomb", bomb},
      {"embedded-bomb", simcam::WithExif(jpeg, {3, bomb})},
  };
  for (const auto& seed : kCases) {
    Write(folder, seed.name, Text(seed.bytes));
    Write(folder, std::string("rendition-") + seed.name, "\x05" + Text(seed.bytes));
  }
}

// A query string, a newline, a body: what the page asks the list for and the changes it posts.
void GalleryRequestSeeds(const std::string& folder) {
  const struct {
    const char* name;
    const char* input;
  } kCases[] = {
      {"list-first-page", "offset=0&limit=200\n"},
      {"list-later-page", "token=0123abcd&offset=1200&limit=1000\n"},
      {"import", "\n{\"ids\": [\"DSC_0001.JPG\", \"100SIMCM/DSC_0002.JPG\"]}"},
      {"delete-escaped", "\n{\"ids\":[\"caf\\u00e9\",\"a\\\"b\"]}"},
      {"no-ids", "limit=%31%30\n{\"ids\": []}"},
      {"wrong-body", "offset=x\n{\"ids\": [1, null]}"},
  };
  for (const auto& seed : kCases) Write(folder, seed.name, seed.input);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(
        stderr, "usage: camera_fuzz_seeds exif_date|exif_facts|gallery_request|thumbnail FOLDER\n");
    return 64;
  }
  const std::string target = argv[1];
  if (target == "exif_date") {
    ExifDateSeeds(argv[2]);
  } else if (target == "exif_facts") {
    ExifFactsSeeds(argv[2]);
  } else if (target == "gallery_request") {
    GalleryRequestSeeds(argv[2]);
  } else if (target == "thumbnail") {
    ThumbnailSeeds(argv[2]);
  } else {
    std::fprintf(stderr, "camera_fuzz_seeds: no seeds for %s\n", argv[1]);
    return 64;
  }
  return 0;
}
