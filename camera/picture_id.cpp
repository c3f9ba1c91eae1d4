/*
 * Converts picture IDs between int32_t and decimal text.
 */
#include "camera/picture_id.h"

#include <charconv>

namespace camera {

std::string FormatPictureId(int32_t id) { return std::to_string(id); }

int32_t ParsePictureId(const std::string& text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [next, error] = std::from_chars(text.data(), end, value);
  // The whole text must be used: "12a" stops at the a and "2147483648" overflows, so both give 0.
  if (error != std::errc() || next != end) return 0;
  return value;
}

}  // namespace camera
