// EXIF blocks whose only entry is an orientation, recorded in whichever TIFF format and byte order
// a camera chose, written here byte by byte so that the readers are held to the bytes themselves
// and not to a writer that shares their assumptions.
#pragma once

#include <cstdint>
#include <vector>

namespace orientation_blocks {

using Bytes = std::vector<unsigned char>;

inline constexpr uint16_t kAscii = 2;
inline constexpr uint16_t kShort = 3;
inline constexpr uint16_t kLong = 4;
inline constexpr uint16_t kRational = 5;
inline constexpr uint16_t kSignedShort = 8;
inline constexpr uint16_t kSignedLong = 9;

inline const char* FormatName(uint16_t format) {
  switch (format) {
    case kAscii:
      return "ASCII";
    case kShort:
      return "SHORT";
    case kLong:
      return "LONG";
    case kRational:
      return "RATIONAL";
    case kSignedShort:
      return "SSHORT";
    case kSignedLong:
      return "SLONG";
    default:
      return "another format";
  }
}

class TiffWriter {
public:
  explicit TiffWriter(bool motorola) : motorola_(motorola) {}

  void Put16(Bytes& out, uint16_t value) const {
    const unsigned char high = static_cast<unsigned char>(value >> 8);
    const unsigned char low = static_cast<unsigned char>(value);
    out.push_back(motorola_ ? high : low);
    out.push_back(motorola_ ? low : high);
  }
  void Put32(Bytes& out, uint32_t value) const {
    if (motorola_) {
      Put16(out, static_cast<uint16_t>(value >> 16));
      Put16(out, static_cast<uint16_t>(value));
    } else {
      Put16(out, static_cast<uint16_t>(value));
      Put16(out, static_cast<uint16_t>(value >> 16));
    }
  }

private:
  bool motorola_;
};

// "Exif\0\0" and a TIFF structure whose IFD0 holds one entry, the orientation (0x0112), of the
// format and count given, with the value as that format records it: a SHORT or SSHORT in the
// first two bytes of the value field, a LONG or SLONG in all four, ASCII as the value's digit, a
// RATIONAL as value/1 after the directory. IFD0 is the last directory.
inline Bytes OrientationBlock(bool motorola, uint16_t format, uint32_t count, uint32_t value) {
  const TiffWriter w(motorola);
  Bytes block = {'E', 'x', 'i', 'f', 0, 0};
  if (motorola) {
    block.insert(block.end(), {'M', 'M'});
  } else {
    block.insert(block.end(), {'I', 'I'});
  }
  Bytes tiff;
  w.Put16(tiff, 42);
  w.Put32(tiff, 8);  // IFD0 right after the header
  Bytes ifd;
  w.Put16(ifd, 1);
  w.Put16(ifd, 0x0112);
  w.Put16(ifd, format);
  w.Put32(ifd, count);
  const uint32_t afterDirectory = 8 + 2 + 12 + 4;
  Bytes outside;
  switch (format) {
    case kShort:
    case kSignedShort:
      w.Put16(ifd, static_cast<uint16_t>(value));
      w.Put16(ifd, 0);
      break;
    case kAscii:
      ifd.insert(ifd.end(), {static_cast<unsigned char>('0' + value % 10), 0, 0, 0});
      break;
    case kRational:
      w.Put32(ifd, afterDirectory);
      w.Put32(outside, value);
      w.Put32(outside, 1);
      break;
    default:
      w.Put32(ifd, value);
      break;
  }
  w.Put32(ifd, 0);  // no next directory
  block.insert(block.end(), tiff.begin(), tiff.end());
  block.insert(block.end(), ifd.begin(), ifd.end());
  block.insert(block.end(), outside.begin(), outside.end());
  return block;
}

// The JPEG with the block as its EXIF segment (APP1), right after its start marker.
inline Bytes WithBlock(const Bytes& jpeg, const Bytes& block) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  const size_t length = block.size() + 2;
  out.insert(out.end(), {0xFF, 0xE1, static_cast<unsigned char>(length >> 8),
                         static_cast<unsigned char>(length & 0xFF)});
  out.insert(out.end(), block.begin(), block.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// The smallest JPEG file there is, start and end markers: the readers look at its EXIF block only.
inline const Bytes kBareJpeg = {0xFF, 0xD8, 0xFF, 0xD9};

}  // namespace orientation_blocks
