// A build without an EXIF library (Windows: Debian has no libexif for mingw): every picture is
// undated, and camhost says so where a layout asks for dates.
#include "host/exif_date.h"

namespace host {

bool ExifDatesReadable() { return false; }

std::optional<PictureDate> ReadPictureDate(const std::string&) { return std::nullopt; }

}  // namespace host
