// Pictures that a camera stored turned, with the EXIF orientation that says so, for holding every
// module's thumbnails to one reference rendering: the upright picture is four coloured quadrants,
// and each orientation's stored picture is those quadrants rearranged as the table says, drawn
// here without the modules' own orientation code.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace upright_test {

using Rgb = std::array<unsigned char, 3>;
// Top left, top right, bottom left, bottom right.
using Quadrants = std::array<Rgb, 4>;

inline constexpr Quadrants kPictureColours = {
    {{220, 30, 30}, {30, 200, 30}, {30, 30, 220}, {230, 220, 30}}};
// The embedded thumbnail's own colours, so that a thumbnail shows which one it was made from.
inline constexpr Quadrants kEmbeddedColours = {
    {{240, 240, 240}, {220, 30, 220}, {30, 210, 210}, {128, 128, 128}}};

struct Turn {
  int orientation;
  const char* what;
  // Which upright quadrant the stored picture holds at each of its own quadrants.
  std::array<int, 4> storedQuadrants;
};

// Upright: 0 1 / 2 3. The stored picture is what the camera wrote; a viewer turns it upright.
inline constexpr Turn kTurns[] = {
    {1, "upright", {0, 1, 2, 3}},
    {2, "mirrored left to right", {1, 0, 3, 2}},
    {3, "turned half way", {3, 2, 1, 0}},
    {4, "mirrored top to bottom", {2, 3, 0, 1}},
    {5, "mirrored along the main diagonal", {0, 2, 1, 3}},
    {6, "to be turned a quarter clockwise", {1, 3, 0, 2}},
    {7, "mirrored along the other diagonal", {3, 1, 2, 0}},
    {8, "to be turned a quarter anticlockwise", {2, 0, 3, 1}},
};

struct UprightCase {
  Turn turn;
  bool embedded;  // with an embedded EXIF thumbnail, stored turned as the picture is
  std::string FileName() const;
  std::string What() const;
};

// Every orientation, with and without an embedded thumbnail.
std::vector<UprightCase> UprightCases();
// The case of one orientation.
UprightCase CaseOf(int orientation, bool embedded);

// A JPEG of the upright picture uprightWidth x uprightHeight in colours, stored turned.
std::vector<unsigned char> StoredQuadrantsJpeg(int uprightWidth, int uprightHeight,
                                               const Quadrants& colours, const Turn& turn);

// The JPEG file of the case: the 160 x 240 portrait picture stored turned (240 x 160 for a quarter
// turn), its orientation tag, and an 80 x 120 embedded thumbnail stored the same way.
std::vector<unsigned char> StoredJpeg(const UprightCase& c);

// Empty when the thumbnail (the contract's size, RGB) shows the case's picture upright: the
// picture fitted to 53 x 80, centred on black, each quadrant of the colour the upright picture (or
// its embedded thumbnail) has there; else what differs.
std::string UprightMismatch(const std::vector<unsigned char>& thumbnail, const UprightCase& c);

// A JPEG of a few hundred bytes whose frame header claims 65535 x 65535 pixels.
std::vector<unsigned char> DecompressionBomb();

}  // namespace upright_test
