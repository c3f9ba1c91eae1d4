// EXIF blocks for sample JPEGs, made by libexif.
#include <libexif/exif-data.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "modules/simcam/sample_jpeg.h"

namespace simcam {

namespace {

struct ExifDataUnref {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};

// Used both for the block as a whole and for the orientation written straight into an entry's
// bytes; the two must agree or the value reads back swapped.
constexpr ExifByteOrder kByteOrder = EXIF_BYTE_ORDER_INTEL;

void SetOrientation(ExifData* data, int orientation) {
  ExifContent* ifd = data->ifd[EXIF_IFD_0];
  ExifEntry* entry = exif_content_get_entry(ifd, EXIF_TAG_ORIENTATION);
  // The entry has to join the content before it is initialized: libexif allocates the value's
  // bytes only for an entry that has a parent, and exif_set_short below needs them.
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

std::vector<unsigned char> WithExif(const std::vector<unsigned char>& jpeg,
                                    const ExifOptions& options) {
  if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) throw std::runtime_error("not a JPEG");
  std::unique_ptr<ExifData, ExifDataUnref> data(exif_data_new());
  if (!data) throw std::runtime_error("no memory for EXIF data");
  exif_data_set_byte_order(data.get(), kByteOrder);
  // Set before exif_data_fix, which adds the mandatory tags according to the data type.
  exif_data_set_data_type(data.get(), EXIF_DATA_TYPE_COMPRESSED);
  exif_data_fix(data.get());
  // Orientation 0 means that none is written.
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
  // Owned before the size check, so that the throw below frees the block too.
  std::unique_ptr<unsigned char, decltype(&std::free)> ownedBlock(block, &std::free);
  // The segment's length field is 16 bits and counts its own two bytes, so the block may have at
  // most 65533.
  if (block == nullptr || blockSize + 2 > 0xFFFF) throw std::runtime_error("EXIF block too large");

  std::vector<unsigned char> out;
  out.reserve(jpeg.size() + blockSize + 4);
  // The start-of-image marker must stay first; the EXIF segment goes right behind it, ahead of all
  // other segments.
  out.insert(out.end(), jpeg.begin(), jpeg.begin() + 2);
  const unsigned length = blockSize + 2;
  // The length is stored high byte first, whatever the order inside the block: a block of 1000
  // bytes gives 1002, written as 0x03 0xEA.
  out.insert(out.end(), {0xFF, 0xE1, static_cast<unsigned char>(length >> 8),
                         static_cast<unsigned char>(length & 0xFF)});
  // The saved block already begins with the "Exif" identifier, so none is added here.
  out.insert(out.end(), block, block + blockSize);
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

}  // namespace simcam
