// The TIFF structure of an EXIF block (what follows "Exif\0\0" in a JPEG's APP1 segment), read
// with every offset checked: a file can set each one to anything. Plain C++ on bytes in memory,
// shared by the camera modules' EXIF reading and camhost's EXIF dates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace modulekit {

inline constexpr uint16_t kTiffTypeAscii = 2;
inline constexpr uint16_t kTiffTypeShort = 3;
inline constexpr uint16_t kTiffTypeLong = 4;
inline constexpr uint16_t kTiffTypeSignedShort = 8;
inline constexpr uint16_t kTiffTypeSignedLong = 9;

class TiffReader {
public:
  // One directory entry: its tag, type and count, and its value field (four bytes that hold a
  // value that fits, else the offset of the value).
  struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    size_t valueAt = 0;  // where the value field sits
    uint32_t value = 0;  // the value field read as one LONG
  };

  // A directory (IFD) as far as the data holds it.
  struct Directory {
    size_t at = 0;
    uint16_t count = 0;     // entries it claims
    uint16_t readable = 0;  // of them, those wholly inside the data
    // The next directory's offset (0: none), known only when every entry and the link itself are
    // inside the data.
    std::optional<uint32_t> next;
  };

  // The structure at data, or none when the header ("II" or "MM", 42, first offset) is not there.
  static std::optional<TiffReader> Open(const uint8_t* data, size_t size);

  uint32_t FirstDirectory() const { return first_; }
  size_t size() const { return size_; }

  std::optional<uint16_t> Short(size_t at) const;
  std::optional<uint32_t> Long(size_t at) const;

  // The directory at offset; none when not even its entry count is inside the data.
  std::optional<Directory> ReadDirectory(uint32_t offset) const;
  // Entry index (below directory.readable) of the directory.
  Entry EntryAt(const Directory& directory, uint16_t index) const;
  // The first readable entry with the tag.
  std::optional<Entry> Find(const Directory& directory, uint16_t tag) const;

  // The entry's single SHORT or LONG value.
  std::optional<uint32_t> UnsignedValue(const Entry& entry) const;
  // length bytes at offset, when all of them are inside the data.
  std::optional<std::span<const uint8_t>> Bytes(uint32_t offset, uint32_t length) const;

private:
  TiffReader(const uint8_t* data, size_t size, bool little)
      : data_(data), size_(size), little_(little) {}

  const uint8_t* data_;
  size_t size_;
  bool little_;
  uint32_t first_ = 0;
};

}  // namespace modulekit
