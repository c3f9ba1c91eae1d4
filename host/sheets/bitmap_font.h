// A 5x7 pixel font for the printable ASCII characters, enough to write picture names on the
// contact sheet without a font library.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/session/thumbnail_image.h"

namespace host {

using Rgb = std::array<uint8_t, 3>;

inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphAdvance = 6;  // 5 columns and one column of space

// Each UTF-8 character counts as one glyph; anything outside ASCII is drawn as "?".
int TextWidth(const std::string& text, int scale);
// The text, or its start and end joined by "..", so that it fits into width pixels.
std::string FitText(const std::string& text, int width, int scale);
// Pixels outside the image are left out.
void DrawText(RgbImage& image, int x, int y, const std::string& text, Rgb colour, int scale);

}  // namespace host
