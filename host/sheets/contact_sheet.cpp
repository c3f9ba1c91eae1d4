/*
 * Lays out a grid of labelled thumbnails under a title and paints it into one RGB image in memory.
 * ComposeContactSheet first takes the cell size from the largest thumbnail, then derives the
 * sheet's size from the cells, and only then allocates and paints, later layers covering earlier
 * ones. Fill clips to the image, whereas Blit relies on that sizing to stay inside it.
 */
#include "host/sheets/contact_sheet.h"

#include <algorithm>
#include <cmath>

#include "camera_contract.h"
#include "host/sheets/bitmap_font.h"

namespace host {
namespace {

constexpr int kMaxColumns = 6;
constexpr int kMargin = 16;
constexpr int kGap = 8;
constexpr int kPadding = 6;
constexpr int kTitleScale = 2;
constexpr int kLabelScale = 1;

constexpr Rgb kBackground{32, 32, 36};
constexpr Rgb kCell{52, 52, 58};
constexpr Rgb kFrame{96, 96, 104};
constexpr Rgb kLabel{228, 228, 228};
constexpr Rgb kTitle{255, 255, 255};
constexpr Rgb kMissing{200, 64, 64};

void Fill(RgbImage& image, int x, int y, int width, int height, Rgb colour) {
  for (int row = std::max(y, 0); row < std::min(y + height, image.height); ++row) {
    for (int column = std::max(x, 0); column < std::min(x + width, image.width); ++column) {
      std::copy(colour.begin(), colour.end(), image.Pixel(column, row));
    }
  }
}

// Copies without clipping, so the whole source must lie within the image at x, y.
void Blit(RgbImage& image, int x, int y, const RgbImage& source) {
  for (int row = 0; row < source.height; ++row) {
    for (int column = 0; column < source.width; ++column) {
      std::copy_n(source.Pixel(column, row), 3, image.Pixel(x + column, y + row));
    }
  }
}

// Walks both diagonals at once, one step per pixel of the longer side so that the strokes have no
// gaps; the divisor is kept at 1 or more for a one-pixel area.
void CrossOut(RgbImage& image, int x, int y, int width, int height) {
  const int steps = std::max(width, height);
  for (int i = 0; i < steps; ++i) {
    const int column = x + i * (width - 1) / std::max(steps - 1, 1);
    const int row = y + i * (height - 1) / std::max(steps - 1, 1);
    Fill(image, column, row, 2, 2, kMissing);
    Fill(image, column, y + height - 1 - (row - y) - 1, 2, 2, kMissing);
  }
}

}  // namespace

// The rounded-up square root, held to 1 through kMaxColumns: 10 pictures give 4 columns, 50 give 6
// rather than 8, and none gives 1.
int DefaultColumns(size_t pictureCount) {
  const int square = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(pictureCount))));
  return std::clamp(square, 1, kMaxColumns);
}

RgbImage ComposeContactSheet(const std::vector<SheetPicture>& pictures, const std::string& title,
                             int columns) {
  // Cells fit the largest thumbnail; the plug-in's are all of the one size.
  int thumbWidth = camera::kThumbnailWidth;
  int thumbHeight = camera::kThumbnailHeight;
  for (const SheetPicture& picture : pictures) {
    if (!picture.thumbnail) continue;
    thumbWidth = std::max(thumbWidth, picture.thumbnail->width);
    thumbHeight = std::max(thumbHeight, picture.thumbnail->height);
  }
  // The divisions below need at least one column.
  columns = std::max(columns, 1);
  // Rounds up, so a part-filled last row counts: 13 pictures in 6 columns make (13 + 5) / 6 = 3
  // rows.
  const int rows = static_cast<int>((pictures.size() + columns - 1) / columns);
  const int cellWidth = thumbWidth + 2 * kPadding;
  const int labelHeight = kGlyphHeight * kLabelScale;
  const int cellHeight = kPadding + thumbHeight + kPadding + labelHeight + kPadding;
  const int titleHeight = kGlyphHeight * kTitleScale + kMargin;

  RgbImage sheet;
  const int gridWidth = columns * cellWidth + (columns - 1) * kGap;
  // A title wider than the grid widens the sheet; the grid then stays at the left margin.
  sheet.width = 2 * kMargin + std::max(gridWidth, TextWidth(title, kTitleScale));
  sheet.height = kMargin + titleHeight + rows * cellHeight + std::max(rows - 1, 0) * kGap + kMargin;
  // The cast comes first so that the product is computed in size_t, not int.
  sheet.rgb.resize(static_cast<size_t>(sheet.width) * sheet.height * 3);
  Fill(sheet, 0, 0, sheet.width, sheet.height, kBackground);
  DrawText(sheet, kMargin, kMargin, title, kTitle, kTitleScale);

  for (size_t i = 0; i < pictures.size(); ++i) {
    const int x = kMargin + static_cast<int>(i % columns) * (cellWidth + kGap);
    const int y = kMargin + titleHeight + static_cast<int>(i / columns) * (cellHeight + kGap);
    Fill(sheet, x, y, cellWidth, cellHeight, kCell);
    const SheetPicture& picture = pictures[i];
    if (picture.thumbnail) {
      const RgbImage& thumb = *picture.thumbnail;
      // Smaller thumbnails are centred in the area sized for the largest.
      const int tx = x + kPadding + (thumbWidth - thumb.width) / 2;
      const int ty = y + kPadding + (thumbHeight - thumb.height) / 2;
      // One pixel larger on each side; the thumbnail drawn next leaves just that border visible,
      // within the cell's padding.
      Fill(sheet, tx - 1, ty - 1, thumb.width + 2, thumb.height + 2, kFrame);
      Blit(sheet, tx, ty, thumb);
    } else {
      CrossOut(sheet, x + kPadding, y + kPadding, thumbWidth, thumbHeight);
    }
    // Shortened before it is measured, so the centring uses the text actually drawn.
    const std::string label = FitText(picture.label, thumbWidth, kLabelScale);
    const int lx = x + (cellWidth - TextWidth(label, kLabelScale)) / 2;
    DrawText(sheet, lx, y + kPadding + thumbHeight + kPadding, label, kLabel, kLabelScale);
  }
  return sheet;
}

}  // namespace host
