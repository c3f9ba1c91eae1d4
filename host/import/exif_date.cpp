#include "host/import/exif_date.h"

namespace host {
namespace {

constexpr char kExifDateLayout[] = "dddd:dd:dd dd:dd:dd";
constexpr size_t kExifDateLength = sizeof kExifDateLayout - 1;

// No camera dated a picture before these years, and a year past them is a clock gone wrong; both
// would also make folder names and file times no one can use.
constexpr int kFirstYear = 1900;
constexpr int kLastYear = 2099;

int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

int Number(const std::string& text, size_t at, size_t digits) {
  int value = 0;
  for (size_t i = at; i < at + digits; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

}  // namespace

std::optional<PictureDate> ParseExifDate(const std::string& text) {
  // A NUL (the tag's own terminator) may follow; nothing else may.
  if (text.size() < kExifDateLength) return std::nullopt;
  for (size_t i = kExifDateLength; i < text.size(); ++i) {
    if (text[i] != '\0') return std::nullopt;
  }
  for (size_t i = 0; i < kExifDateLength; ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kExifDateLayout[i] == 'd' ? !digit : text[i] != kExifDateLayout[i]) return std::nullopt;
  }
  PictureDate date;
  date.year = Number(text, 0, 4);
  date.month = Number(text, 5, 2);
  date.day = Number(text, 8, 2);
  date.hour = Number(text, 11, 2);
  date.minute = Number(text, 14, 2);
  date.second = Number(text, 17, 2);
  if (date.year < kFirstYear || date.year > kLastYear || date.month < 1 || date.month > 12 ||
      date.day < 1 || date.day > DaysIn(date.year, date.month) || date.hour > 23 ||
      date.minute > 59 || date.second > 59) {
    return std::nullopt;
  }
  return date;
}

}  // namespace host
