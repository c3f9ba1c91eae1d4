/*
 * Checks a bounds-checking TIFF parser against byte arrays made by hand. TiffWriter emits a header
 * and directory entries in either byte order, and ThreeEntries uses it to build the 50-byte
 * structure that three of the tests read whole, cut short or at extreme offsets. Open comes first,
 * then ReadDirectory, whose directory goes to EntryAt or Find; UnsignedValue interprets the entry
 * that comes back. Missing data is expected as an empty optional or a zero entry.
 */
#include "modules/kit/tiff/tiff_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace modulekit {
namespace {

using Bytes = std::vector<uint8_t>;

// A TIFF structure written in either byte order, field by field.
class TiffWriter {
public:
  // Writes the whole 8-byte header: order marks, 42 and the offset 8, so whatever a caller appends
  // first is the directory that offset points to.
  explicit TiffWriter(bool little) : little_(little) {
    bytes_ = little ? Bytes{'I', 'I'} : Bytes{'M', 'M'};
    Short(42);
    Long(8);
  }
  void Short(uint16_t value) {
    const uint8_t high = static_cast<uint8_t>(value >> 8);
    const uint8_t low = static_cast<uint8_t>(value);
    if (little_) {
      bytes_.insert(bytes_.end(), {low, high});
    } else {
      bytes_.insert(bytes_.end(), {high, low});
    }
  }
  void Long(uint32_t value) {
    // Short orders the bytes within a half; this picks which half goes first. 0x12345678 becomes
    // 78 56 34 12 in Intel order and 12 34 56 78 in Motorola order.
    Short(static_cast<uint16_t>(little_ ? value : value >> 16));
    Short(static_cast<uint16_t>(little_ ? value >> 16 : value));
  }
  void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    Short(tag);
    Short(type);
    Long(count);
    Long(value);
  }
  Bytes& bytes() { return bytes_; }

private:
  bool little_;
  Bytes bytes_;
};

// IFD0 at 8 with three entries (the middle two of one tag), then a next-directory link of 50.
Bytes ThreeEntries(bool little) {
  TiffWriter tiff(little);
  tiff.Short(3);
  // A SHORT sits in the first two bytes of the four-byte value field. Written through Long, 6
  // gives 06 00 00 00 in Intel order, but Motorola order needs 6 << 16 to give 00 06 00 00.
  tiff.Entry(0x0112, kTiffTypeShort, 1, little ? 6 : 6u << 16);
  tiff.Entry(0x0201, kTiffTypeLong, 1, 62);
  tiff.Entry(0x0201, kTiffTypeLong, 1, 99);
  tiff.Long(50);
  return tiff.bytes();
}

TEST(TiffReader, OpensOnlyAHeaderOfByteOrderFortyTwoAndFirstOffset) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::optional<uint32_t> first;
  };
  // The Motorola case points at 258, far past its eight bytes, and still opens: Open reads the
  // first offset without requiring a directory to be there.
  const Case cases[] = {
      {"Intel order", {'I', 'I', 42, 0, 8, 0, 0, 0}, 8},
      {"Motorola order", {'M', 'M', 0, 42, 0, 0, 1, 2}, 0x0102},
      {"mixed order marks", {'I', 'M', 42, 0, 8, 0, 0, 0}, std::nullopt},
      {"another number", {'I', 'I', 43, 0, 8, 0, 0, 0}, std::nullopt},
      {"forty-two in the other order", {'I', 'I', 0, 42, 8, 0, 0, 0}, std::nullopt},
      {"cut in the first offset", {'I', 'I', 42, 0, 8, 0, 0}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<TiffReader> tiff = TiffReader::Open(c.bytes.data(), c.bytes.size());
    ASSERT_EQ(tiff.has_value(), c.first.has_value());
    if (tiff) {
      EXPECT_EQ(tiff->FirstDirectory(), *c.first);
    }
  }
  EXPECT_FALSE(TiffReader::Open(nullptr, 8).has_value());
}

TEST(TiffReader, ReadsEntriesAlikeInEitherByteOrder) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "Intel order" : "Motorola order");
    const Bytes bytes = ThreeEntries(little);
    const std::optional<TiffReader> tiff = TiffReader::Open(bytes.data(), bytes.size());
    ASSERT_TRUE(tiff.has_value());
    const std::optional<TiffReader::Directory> directory = tiff->ReadDirectory(8);
    ASSERT_TRUE(directory.has_value());
    EXPECT_EQ(directory->count, 3);
    EXPECT_EQ(directory->readable, 3);
    EXPECT_EQ(directory->next, 50u);
    const TiffReader::Entry orientation = tiff->EntryAt(*directory, 0);
    EXPECT_EQ(orientation.tag, 0x0112);
    EXPECT_EQ(orientation.type, kTiffTypeShort);
    EXPECT_EQ(orientation.count, 1u);
    // The raw field differs between the orders, 6 against 0x60000, so the SHORT has to be read at
    // the field's own offset.
    EXPECT_EQ(tiff->Short(orientation.valueAt), 6);
    EXPECT_EQ(tiff->UnsignedValue(orientation), 6u);
    // The first of two entries of a tag is the one found.
    const std::optional<TiffReader::Entry> offset = tiff->Find(*directory, 0x0201);
    ASSERT_TRUE(offset.has_value());
    EXPECT_EQ(offset->value, 62u);
    EXPECT_EQ(tiff->UnsignedValue(*offset), 62u);
    EXPECT_FALSE(tiff->Find(*directory, 0x0202).has_value());
  }
}

TEST(TiffReader, ADirectoryCutShortKeepsOnlyTheEntriesWhollyInside) {
  const Bytes whole = ThreeEntries(true);  // entries at 10, 22, 34; the link at 46; 50 bytes
  struct Case {
    size_t size;
    std::optional<uint16_t> readable;  // none: not even the count is there
    bool linked;
  };
  // An entry takes 12 bytes: the third ends at 46, so 45 bytes leave two, and 21 leave none
  // because the first ends at 22. The link needs bytes 46 to 49, so 49 bytes lose it.
  const Case cases[] = {
      {50, 3, true},  {49, 3, false}, {46, 3, false}, {45, 2, false},
      {22, 1, false}, {21, 0, false}, {10, 0, false}, {9, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The buffer keeps all 50 bytes and only the stated size shrinks, so a reader that looked past
    // the size would find valid entries and fail the counts.
    const std::optional<TiffReader> tiff = TiffReader::Open(whole.data(), c.size);
    ASSERT_TRUE(tiff.has_value());
    const std::optional<TiffReader::Directory> directory = tiff->ReadDirectory(8);
    ASSERT_EQ(directory.has_value(), c.readable.has_value());
    if (!directory) continue;
    EXPECT_EQ(directory->readable, *c.readable);
    EXPECT_EQ(directory->next.has_value(), c.linked);
    EXPECT_EQ(tiff->Find(*directory, 0x0201).has_value(), *c.readable >= 2);
    // An index past the readable entries reads nothing of the data.
    EXPECT_EQ(tiff->EntryAt(*directory, 2).tag, *c.readable >= 3 ? 0x0201 : 0);
  }
}

TEST(TiffReader, OffsetsAndLengthsAnywhereInTheirRangeStayInside) {
  const Bytes bytes = ThreeEntries(false);
  const std::optional<TiffReader> tiff = TiffReader::Open(bytes.data(), bytes.size());
  ASSERT_TRUE(tiff.has_value());
  struct Case {
    uint32_t offset;
    uint32_t length;
    bool inside;
  };
  // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits and would look inside the 50 bytes, so the check
  // cannot be a plain 32-bit sum. An empty range may start at the end, 50, but not beyond it.
  const Case cases[] = {
      {0, 50, true},
      {49, 1, true},
      {50, 0, true},
      {49, 2, false},
      {51, 0, false},
      {0, 51, false},
      {0xFFFFFFF0u, 0x20, false},
      {0x20, 0xFFFFFFF0u, false},
      {0xFFFFFFFFu, 0xFFFFFFFFu, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " + " + std::to_string(c.length));
    const auto span = tiff->Bytes(c.offset, c.length);
    ASSERT_EQ(span.has_value(), c.inside);
    if (span) {
      // The span points into the caller's buffer rather than a copy, so that buffer has to outlive
      // it.
      EXPECT_EQ(span->data(), bytes.data() + c.offset);
      EXPECT_EQ(span->size(), c.length);
    }
  }
  // A directory needs two bytes for its count and a Long four, so 49, with one byte left, fails
  // both; the two largest offsets would wrap round to the start.
  for (uint32_t at : {0xFFFFFFFFu, 0xFFFFFFFEu, 49u, 50u}) {
    EXPECT_FALSE(tiff->ReadDirectory(at).has_value()) << at;
    EXPECT_FALSE(tiff->Long(at).has_value()) << at;
  }
  EXPECT_TRUE(tiff->Short(48).has_value());
  EXPECT_FALSE(tiff->Long(47).has_value());
}

TEST(TiffReader, OnlyASingleShortOrLongIsAnUnsignedValue) {
  TiffWriter writer(true);
  writer.Short(4);
  writer.Entry(1, kTiffTypeShort, 1, 0x00010007);  // a SHORT is the field's first two bytes
  writer.Entry(2, kTiffTypeLong, 1, 0x12345678);
  writer.Entry(3, kTiffTypeLong, 2, 1);
  writer.Entry(4, kTiffTypeAscii, 1, 1);
  writer.Long(0);
  const Bytes& bytes = writer.bytes();
  const std::optional<TiffReader> tiff = TiffReader::Open(bytes.data(), bytes.size());
  ASSERT_TRUE(tiff.has_value());
  const std::optional<TiffReader::Directory> directory = tiff->ReadDirectory(8);
  ASSERT_TRUE(directory.has_value());
  // A link of zero comes back as a present 0; an empty optional means that the link's bytes are
  // cut off.
  EXPECT_EQ(directory->next, 0u);
  EXPECT_EQ(tiff->UnsignedValue(tiff->EntryAt(*directory, 0)), 7u);
  EXPECT_EQ(tiff->UnsignedValue(tiff->EntryAt(*directory, 1)), 0x12345678u);
  EXPECT_EQ(tiff->UnsignedValue(tiff->EntryAt(*directory, 2)), std::nullopt);
  EXPECT_EQ(tiff->UnsignedValue(tiff->EntryAt(*directory, 3)), std::nullopt);
}

}  // namespace
}  // namespace modulekit
