// EXIF orientation: which stored pixel shows at each place of the upright picture.
#pragma once

namespace modulekit {

struct PixelPlace {
  int x;
  int y;
};

// Orientations 5 to 8 store the picture turned a quarter: its upright width is the stored height.
inline bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The stored pixel (of a picture storedWidth x storedHeight) that shows at (u, v) of the upright
// picture. Values outside 1 to 8 are taken as 1, upright already.
inline PixelPlace StoredPlace(int orientation, int u, int v, int storedWidth, int storedHeight) {
  switch (orientation) {
    case 2:  // mirrored left to right
      return {storedWidth - 1 - u, v};
    case 3:  // turned half way
      return {storedWidth - 1 - u, storedHeight - 1 - v};
    case 4:  // mirrored top to bottom
      return {u, storedHeight - 1 - v};
    case 5:  // mirrored along the main diagonal
      return {v, u};
    case 6:  // to be turned a quarter clockwise
      return {v, storedHeight - 1 - u};
    case 7:  // mirrored along the other diagonal
      return {storedWidth - 1 - v, storedHeight - 1 - u};
    case 8:  // to be turned a quarter anticlockwise
      return {storedWidth - 1 - v, u};
    default:
      return {u, v};
  }
}

}  // namespace modulekit
