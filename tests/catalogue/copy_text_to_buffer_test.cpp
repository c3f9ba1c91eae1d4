/*
 * Checks that text copied into a caller's buffer is cut to the stated size, terminated and padded
 * with zeros, without a byte written beyond that size.
 */
#include "catalogue/copy_text_to_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CopyTextToBufferTest, CopiesCutsAndTerminates) {
  struct Case {
    const char* text;
    int size;
    std::string expected;  // all `size` bytes
  };
  const Case cases[] = {
      {"abc", 8, std::string("abc\0\0\0\0\0", 8)}, {"abcdef", 4, std::string("abc\0", 4)},
      {"abc", 4, std::string("abc\0", 4)},         {"abc", 1, std::string("\0", 1)},
      {"", 3, std::string("\0\0\0", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " into " + std::to_string(c.size));
    // Larger than the sizes under test and filled with x, so a write past the stated size stays
    // within the string and can be seen.
    std::string buffer(16, 'x');
    catalogue::CopyTextToBuffer(c.text, buffer.data(), c.size);
    EXPECT_EQ(buffer.substr(0, c.size), c.expected);
    EXPECT_EQ(buffer.substr(c.size), std::string(16 - c.size, 'x')) << "wrote past the size";
  }
}

TEST(CopyTextToBufferTest, WritesNothingWithoutRoom) {
  std::string buffer(4, 'x');
  for (int size : {0, -1, -100}) {
    catalogue::CopyTextToBuffer("abc", buffer.data(), size);
    EXPECT_EQ(buffer, "xxxx");
  }
  // A null buffer with a positive size must simply return; there is nothing to compare afterwards.
  catalogue::CopyTextToBuffer("abc", nullptr, 4);
}

}  // namespace
