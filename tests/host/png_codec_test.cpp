// camhost's PNG writer read back by libpng's reader, and the reader on zlib (the Windows tests' way
// of reading camhost.exe's contact sheets back) checked against libpng's writer.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "host/png_reader.h"
#include "host/sheets/png_writer.h"
#include "support/temp_folder.h"

namespace camhost_test {
namespace {

struct Size {
  int width;
  int height;
};
// A pixel, a few odd widths whose rows end off the 4-byte grid, the thumbnail, long and tall.
constexpr Size kSizes[] = {{1, 1}, {7, 3}, {106, 80}, {641, 2}, {2, 300}};

// Gradients with noise: smooth enough that the predicting filters pay, rough enough to differ.
host::RgbImage Picture(Size size) {
  host::RgbImage image;
  image.width = size.width;
  image.height = size.height;
  std::mt19937 random(static_cast<unsigned>(size.width * 7919 + size.height));
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      image.rgb.push_back(static_cast<uint8_t>(x * 3 + random() % 8));
      image.rgb.push_back(static_cast<uint8_t>(y * 5 + random() % 8));
      image.rgb.push_back(static_cast<uint8_t>((x ^ y) + random() % 64));
    }
  }
  return image;
}

std::vector<uint8_t> LibpngRead(const std::vector<uint8_t>& file, int& width, int& height) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, file.data(), file.size())) return {};
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) return {};
  width = static_cast<int>(png.width);
  height = static_cast<int>(png.height);
  return rgb;
}

// libpng's own writer with every row under one filter type. No C++ objects live across the
// setjmp that libpng's errors return to.
bool LibpngWrite(const std::string& path, const host::RgbImage& image, int filter) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) png_write_row(png, image.Pixel(0, y));
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && ok;
}

TEST(PngCodecTest, LibpngReadsTheWritersImagesPixelForPixel) {
  for (const Size& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const host::RgbImage image = Picture(size);
    std::string error;
    const std::vector<uint8_t> file = host::EncodePng(image, error);
    ASSERT_FALSE(file.empty()) << error;
    int width = 0;
    int height = 0;
    EXPECT_EQ(LibpngRead(file, width, height), image.rgb);
    EXPECT_EQ(width, size.width);
    EXPECT_EQ(height, size.height);
  }
}

TEST(PngCodecTest, TheZlibReaderReadsLibpngsImagesUnderEveryFilter) {
  testing_support::TempFolder folder;
  const std::string path = folder.Join("image.png");
  const std::pair<const char*, int> filters[] = {
      {"none", PNG_FILTER_NONE},   {"sub", PNG_FILTER_SUB},
      {"up", PNG_FILTER_UP},       {"average", PNG_FILTER_AVG},
      {"Paeth", PNG_FILTER_PAETH}, {"libpng's choice per row", PNG_ALL_FILTERS}};
  for (const auto& [name, filter] : filters) {
    for (const Size& size : kSizes) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      const host::RgbImage image = Picture(size);
      ASSERT_TRUE(LibpngWrite(path, image, filter));
      const Image read = ReadPng(path);
      EXPECT_EQ(read.width, size.width);
      EXPECT_EQ(read.height, size.height);
      EXPECT_EQ(read.rgb, image.rgb);
    }
  }
}

TEST(PngCodecTest, DamagedFilesAndImpossibleImagesAreRefused) {
  host::RgbImage image = Picture({106, 80});
  std::string error;
  const std::vector<uint8_t> good = host::EncodePng(image, error);
  ASSERT_FALSE(good.empty()) << error;

  testing_support::TempFolder folder;
  const std::string path = folder.Join("image.png");
  struct Damage {
    const char* what;
    size_t at;  // byte changed, or where the file is cut
    bool truncate;
  };
  const Damage damages[] = {{"signature", 1, false},
                            {"header field", 8 + 8 + 9, false},
                            {"image data", good.size() / 2, false},
                            {"cut short", good.size() - 20, true},
                            {"no end chunk", good.size() - 12, true}};
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::vector<uint8_t> bytes = good;
    if (damage.truncate) {
      bytes.resize(damage.at);
    } else {
      bytes[damage.at] ^= 0x10;
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(ReadPng(path).width, 0);
  }

  // Pixels that do not fill the stated size, and an empty image.
  image.rgb.pop_back();
  error.clear();
  EXPECT_TRUE(host::EncodePng(image, error).empty());
  EXPECT_NE(error, "");
  error.clear();
  EXPECT_TRUE(host::EncodePng(host::RgbImage{}, error).empty());
  EXPECT_NE(error, "");
}

}  // namespace
}  // namespace camhost_test
