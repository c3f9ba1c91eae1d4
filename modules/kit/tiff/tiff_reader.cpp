/*
 * Decodes TIFF structure from a byte block that the caller keeps alive: the reader stores only a
 * pointer and a size. Open fixes the byte order from the header, and Short and Long then do the
 * bounds-checked reading for the rest. ReadDirectory works out how many entries really lie inside
 * the data, and EntryAt and Find rely on that number, so a Directory belongs with the reader that
 * made it.
 */
#include "modules/kit/tiff/tiff_reader.h"

#include <algorithm>

namespace modulekit {
namespace {

constexpr size_t kHeaderBytes = 8;
constexpr size_t kEntryBytes = 12;
constexpr uint16_t kTiffMagic = 42;

}  // namespace

std::optional<TiffReader> TiffReader::Open(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kHeaderBytes) return std::nullopt;
  bool little = false;
  if (data[0] == 'I' && data[1] == 'I') {
    little = true;
  } else if (data[0] != 'M' || data[1] != 'M') {
    return std::nullopt;
  }
  TiffReader reader(data, size, little);
  if (reader.Short(2) != kTiffMagic) return std::nullopt;
  // The size check above guarantees these four bytes. The offset itself is not checked here;
  // ReadDirectory does that.
  reader.first_ = *reader.Long(4);
  return reader;
}

std::optional<uint16_t> TiffReader::Short(size_t at) const {
  if (at > size_ || size_ - at < 2) return std::nullopt;
  const unsigned a = data_[at];
  const unsigned b = data_[at + 1];
  return static_cast<uint16_t>(little_ ? a | b << 8 : a << 8 | b);
}

std::optional<uint32_t> TiffReader::Long(size_t at) const {
  // Subtracting after the comparison avoids the overflow that at + 4 could have.
  if (at > size_ || size_ - at < 4) return std::nullopt;
  const uint32_t first = *Short(at);
  const uint32_t second = *Short(at + 2);
  return little_ ? first | second << 16 : first << 16 | second;
}

std::optional<TiffReader::Directory> TiffReader::ReadDirectory(uint32_t offset) const {
  const std::optional<uint16_t> count = Short(offset);
  if (!count) return std::nullopt;
  Directory directory;
  directory.at = offset;
  directory.count = *count;
  // Short() succeeded, so offset + 2 <= size_: no sum below can wrap.
  const size_t room = size_ - offset - 2;
  // A count of 3 at offset 8 in 40 bytes leaves room for 30, so 2 entries are readable and next
  // stays unset. In 50 bytes all 3 fit and the link is read at 46.
  directory.readable = static_cast<uint16_t>(std::min<size_t>(*count, room / kEntryBytes));
  const size_t entryBytes = static_cast<size_t>(*count) * kEntryBytes;
  if (entryBytes <= room && room - entryBytes >= 4) {
    directory.next = Long(offset + 2 + entryBytes);
  }
  return directory;
}

TiffReader::Entry TiffReader::EntryAt(const Directory& directory, uint16_t index) const {
  if (index >= directory.readable) return {};
  const size_t at = directory.at + 2 + static_cast<size_t>(index) * kEntryBytes;
  // The dereferences hold because index is below readable, which puts all twelve bytes inside the
  // data.
  return Entry{*Short(at), *Short(at + 2), *Long(at + 4), at + 8, *Long(at + 8)};
}

std::optional<TiffReader::Entry> TiffReader::Find(const Directory& directory, uint16_t tag) const {
  for (uint16_t i = 0; i < directory.readable; ++i) {
    const Entry entry = EntryAt(directory, i);
    if (entry.tag == tag) return entry;
  }
  return std::nullopt;
}

std::optional<uint32_t> TiffReader::UnsignedValue(const Entry& entry) const {
  if (entry.count != 1) return std::nullopt;
  // Read by type, not from entry.value: a big-endian SHORT 6 is stored as 00 06 00 00, which as
  // one LONG would be 393216.
  if (entry.type == kTiffTypeLong) return Long(entry.valueAt);
  if (entry.type == kTiffTypeShort) return Short(entry.valueAt);
  return std::nullopt;
}

std::optional<std::span<const uint8_t>> TiffReader::Bytes(uint32_t offset, uint32_t length) const {
  if (offset > size_ || length > size_ - offset) return std::nullopt;
  return std::span<const uint8_t>(data_ + offset, length);
}

}  // namespace modulekit
