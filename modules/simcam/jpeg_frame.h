// The modules' bounds on what a thumbnail may cost (modules/kit/jpeg_bounds.h), held against the
// bytes of a card file before any decoder sees them.
#pragma once

#include <vector>

namespace simcam {

// Raises modulekit::JpegTooLarge when the markers claim more than the bounds allow. Bytes without
// a readable frame header pass: the decoder's own checks refuse them, and the decoder holds the
// size it reads to the bounds too. head: only the file's first bytes, which may end before the
// first scan; only the pixel count and the frame's kind are judged then, the scans when the whole
// file is read.
void CheckDecodeCost(const std::vector<unsigned char>& jpeg, bool head = false);

}  // namespace simcam
