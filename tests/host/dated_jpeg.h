// JPEG files with the dates a camera writes: an EXIF block (APP1) holding DateTimeOriginal and/or
// DateTime, written here byte by byte so that camhost's reading of them is checked against an
// independent writer.
#pragma once

#include <string>

namespace camhost_test {

struct ExifDates {
  std::string original;  // DateTimeOriginal, "YYYY:MM:DD HH:MM:SS"; empty: none
  std::string modified;  // DateTime; empty: none
};

// The JPEG with its own EXIF blocks removed and one with these dates in their place (none when
// both are empty).
std::string WithExifDates(const std::string& jpeg, const ExifDates& dates);

}  // namespace camhost_test
