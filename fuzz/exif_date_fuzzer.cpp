// Fuzz target: camhost's own EXIF date reader (the Windows build's, which has no libexif) on the
// input as a JPEG file's first bytes and, separately, as the TIFF structure of an EXIF block. It
// must never read out of bounds, and a date it reports must be a day that exists, in the years
// 1900 to 2099, that the input holds: its text, "YYYY:MM:DD HH:MM:SS", is somewhere in the input.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "host/import/exif_date_reader.h"

namespace {

void CheckDate(const std::optional<host::PictureDate>& date, const uint8_t* data, size_t size,
               const char* entry) {
  if (!date) return;
  // A day that exists, in the years camhost dates pictures in (checked by the calendar of the
  // standard library, not the reader's own).
  const std::chrono::year_month_day day{std::chrono::year(date->year),
                                        std::chrono::month(static_cast<unsigned>(date->month)),
                                        std::chrono::day(static_cast<unsigned>(date->day))};
  const bool inRange = date->year >= 1900 && date->year <= 2099 && day.ok() && date->hour >= 0 &&
                       date->hour <= 23 && date->minute >= 0 && date->minute <= 59 &&
                       date->second >= 0 && date->second <= 59;
  char text[32];
  std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", date->year, date->month,
                date->day, date->hour, date->minute, date->second);
  const std::string wanted = text;
  const bool inInput = std::search(data, data + size, wanted.begin(), wanted.end()) != data + size;
  if (!inRange || !inInput) {
    std::fprintf(stderr, "%s reported %s: no such day, or not in the input\n", entry, text);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckDate(host::JpegPictureDate(data, size), data, size, "JpegPictureDate");
  CheckDate(host::TiffPictureDate(data, size), data, size, "TiffPictureDate");
  return 0;
}
