// The Windows build's own EXIF code, built here beside libexif: the blocks its card maker writes
// read by libexif as written, libexif's blocks read by its reader as libexif reads them, and
// damaged or hostile blocks giving nothing rather than wrong or out-of-bounds bytes.
#include <gtest/gtest.h>
#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "modules/simcam/exif_facts.h"
#include "modules/simcam/sample_jpeg.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Not a picture, but all that the EXIF code looks at: the start marker, then the end of the data.
const Bytes kJpeg = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9};

Bytes Thumbnail(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 31 + 7);
  return bytes;
}

// What libexif reads from a file's bytes.
simcam::ExifFacts LibexifReads(const Bytes& file) {
  simcam::ExifFacts facts;
  std::unique_ptr<ExifLoader, decltype(&exif_loader_unref)> loader(exif_loader_new(),
                                                                   &exif_loader_unref);
  exif_loader_write(loader.get(), const_cast<unsigned char*>(file.data()),
                    static_cast<unsigned int>(file.size()));
  std::unique_ptr<ExifData, decltype(&exif_data_unref)> data(exif_loader_get_data(loader.get()),
                                                             &exif_data_unref);
  if (!data) return facts;
  ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (entry != nullptr) {
    facts.orientation = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
  }
  if (data->data != nullptr) facts.thumbnail.assign(data->data, data->data + data->size);
  return facts;
}

// A file with libexif's own block, in the given byte order.
Bytes LibexifWrites(int orientation, const Bytes& thumbnail, ExifByteOrder order) {
  std::unique_ptr<ExifData, decltype(&exif_data_unref)> data(exif_data_new(), &exif_data_unref);
  exif_data_set_byte_order(data.get(), order);
  exif_data_set_data_type(data.get(), EXIF_DATA_TYPE_COMPRESSED);
  exif_data_fix(data.get());
  ExifEntry* entry = exif_entry_new();
  exif_content_add_entry(data->ifd[EXIF_IFD_0], entry);
  exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
  exif_set_short(entry->data, order, static_cast<ExifShort>(orientation));
  exif_entry_unref(entry);
  if (!thumbnail.empty()) {
    data->data = static_cast<unsigned char*>(std::malloc(thumbnail.size()));
    std::memcpy(data->data, thumbnail.data(), thumbnail.size());
    data->size = static_cast<unsigned int>(thumbnail.size());
  }
  unsigned char* block = nullptr;
  unsigned int size = 0;
  exif_data_save_data(data.get(), &block, &size);
  Bytes file = {0xFF,
                0xD8,
                0xFF,
                0xE1,
                static_cast<unsigned char>((size + 2) >> 8),
                static_cast<unsigned char>((size + 2) & 0xFF)};
  file.reserve(file.size() + size + kJpeg.size());
  file.insert(file.end(), block, block + size);
  file.insert(file.end(), kJpeg.begin() + 2, kJpeg.end());
  std::free(block);
  return file;
}

struct Case {
  int orientation;  // 0: no tag
  size_t thumbnailBytes;
};
constexpr Case kCases[] = {{0, 0}, {1, 0}, {6, 0}, {0, 500}, {3, 1}, {8, 4000}, {6, 60000}};

TEST(ExifBlockTest, LibexifReadsTheWrittenBlocksAsWritten) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "orientation " << c.orientation << ", thumbnail of " << c.thumbnailBytes);
    const Bytes thumbnail = Thumbnail(c.thumbnailBytes);
    const Bytes file = simcam::WithExif(kJpeg, {c.orientation, thumbnail});
    const simcam::ExifFacts read = LibexifReads(file);
    EXPECT_EQ(read.orientation, c.orientation == 0 ? 1 : c.orientation);
    EXPECT_EQ(read.thumbnail, thumbnail);
    // The reader of the same build agrees.
    const simcam::ExifFacts ours = simcam::ReadExif(file);
    EXPECT_EQ(ours.orientation, read.orientation);
    EXPECT_EQ(ours.thumbnail, thumbnail);
  }
}

TEST(ExifBlockTest, TheReaderReadsLibexifsBlocksInBothByteOrders) {
  for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA}) {
    for (const Case& c : kCases) {
      if (c.orientation == 0) continue;
      SCOPED_TRACE(testing::Message()
                   << (order == EXIF_BYTE_ORDER_INTEL ? "II" : "MM") << ", orientation "
                   << c.orientation << ", thumbnail of " << c.thumbnailBytes);
      const Bytes file = LibexifWrites(c.orientation, Thumbnail(c.thumbnailBytes), order);
      const simcam::ExifFacts expected = LibexifReads(file);
      ASSERT_EQ(expected.orientation, c.orientation);
      const simcam::ExifFacts read = simcam::ReadExif(file);
      EXPECT_EQ(read.orientation, expected.orientation);
      EXPECT_EQ(read.thumbnail, expected.thumbnail);
    }
  }
}

// A camera may hand over the EXIF block alone ("Exif\0\0" and the TIFF structure): the reader
// finds the thumbnail there as libexif does, and in the whole file alike.
TEST(ExifBlockTest, TheThumbnailIsFoundInTheBlockAloneAsInTheFile) {
  for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA}) {
    for (const Case& c : kCases) {
      if (c.orientation == 0) continue;
      SCOPED_TRACE(testing::Message() << (order == EXIF_BYTE_ORDER_INTEL ? "II" : "MM")
                                      << ", thumbnail of " << c.thumbnailBytes);
      const Bytes file = LibexifWrites(c.orientation, Thumbnail(c.thumbnailBytes), order);
      // The APP1 segment's body, right after SOI and the segment's marker and length.
      const size_t length = static_cast<size_t>(file[4]) << 8 | file[5];
      const Bytes block(file.begin() + 6, file.begin() + 4 + static_cast<std::ptrdiff_t>(length));
      std::unique_ptr<ExifData, decltype(&exif_data_unref)> expected(
          exif_data_new_from_data(block.data(), static_cast<unsigned>(block.size())),
          &exif_data_unref);
      ASSERT_NE(expected, nullptr);
      const std::optional<Bytes> wanted =
          expected->data == nullptr || expected->size == 0
              ? std::nullopt
              : std::optional<Bytes>(Bytes(expected->data, expected->data + expected->size));
      EXPECT_EQ(modulekit::ExifThumbnail(block.data(), block.size()), wanted);
      EXPECT_EQ(modulekit::ExifThumbnail(file.data(), file.size()), wanted);
    }
  }
  EXPECT_EQ(modulekit::ExifThumbnail(kJpeg.data(), kJpeg.size()), std::nullopt);
  EXPECT_EQ(modulekit::ExifThumbnail(nullptr, 0), std::nullopt);
}

TEST(ExifBlockTest, ACutBlockGivesTheWholeThumbnailOrNone) {
  const Bytes thumbnail = Thumbnail(300);
  const Bytes file = simcam::WithExif(kJpeg, {6, thumbnail});
  for (size_t cut = 0; cut < file.size(); ++cut) {
    SCOPED_TRACE(cut);
    // A copy of just that length, so that a read past it is one past the buffer.
    const Bytes head(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    const simcam::ExifFacts read = simcam::ReadExif(head);
    EXPECT_TRUE(read.thumbnail.empty() || read.thumbnail == thumbnail);
    EXPECT_TRUE(read.orientation == 1 || read.orientation == 6);
  }
}

TEST(ExifBlockTest, OffsetsAndLengthsThatLeadOutsideTheBlockGiveNoThumbnail) {
  const Bytes thumbnail = Thumbnail(64);
  const Bytes good = simcam::WithExif(kJpeg, {0, thumbnail});
  ASSERT_EQ(simcam::ReadExif(good).thumbnail, thumbnail);
  // The written layout: APP1 at 2, its TIFF structure at 12, IFD0 (no entries) at TIFF offset 8,
  // its next-directory word at 10, IFD1 at 14 with the thumbnail offset's value at 16 + 12 + 8 and
  // the length's at 16 + 24 + 8.
  constexpr size_t kTiff = 12;
  constexpr size_t kNextDirectory = kTiff + 10;
  constexpr size_t kThumbnailOffset = kTiff + 16 + 12 + 8;
  constexpr size_t kThumbnailLength = kTiff + 16 + 24 + 8;
  struct Damage {
    const char* what;
    size_t at;
    uint32_t value;
  };
  const Damage damages[] = {
      {"thumbnail directory pointing back at the first", kNextDirectory, 8},
      {"thumbnail directory past the block", kNextDirectory, 0x00FFFFFF},
      {"thumbnail past the block", kThumbnailOffset, 0x7FFFFFF0},
      {"thumbnail longer than the block", kThumbnailLength, 0xFFFFFFFF},
      {"thumbnail of no bytes", kThumbnailLength, 0},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    Bytes file = good;
    for (int i = 0; i < 4; ++i)
      file[damage.at + i] = static_cast<unsigned char>(damage.value >> (8 * i));
    EXPECT_TRUE(simcam::ReadExif(file).thumbnail.empty());
  }
}

}  // namespace
