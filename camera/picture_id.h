// A picture's camera ID: a 32-bit value, carried as text written as a signed decimal number.
#pragma once

#include <cstdint>
#include <string>

namespace camera {

std::string FormatPictureId(int32_t id);

// Reads back a text FormatPictureId wrote. Anything else gives 0, a value no listed text carries
// unless the camera listed it.
int32_t ParsePictureId(const std::string& text);

}  // namespace camera
