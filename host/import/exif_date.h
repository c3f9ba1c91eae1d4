// The date a picture was taken, as its EXIF block records it: DateTimeOriginal, else DateTime.
// Cameras write local time without a zone, so it is kept as the fields it has.
#pragma once

#include <optional>
#include <string>

namespace host {

struct PictureDate {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool original = false;  // from DateTimeOriginal (when the picture was taken), not DateTime
};

// The picture file's date; nothing when it has neither tag or no readable EXIF block.
std::optional<PictureDate> ReadPictureDate(const std::string& path);

// "YYYY:MM:DD HH:MM:SS" as EXIF writes it, of a day that exists in the years 1900 to 2099;
// nothing for anything else, the "0000:00:00 ..." of a camera without a clock included.
std::optional<PictureDate> ParseExifDate(const std::string& text);

}  // namespace host
