// What a JPEG's frame header tells before any decoding: enough to refuse a picture whose decode
// would cost more than a thumbnail is worth. Every decoder runs these checks first.
#pragma once

#include <vector>

namespace simcam {

// Raises an error when the frame header claims more than 200 megapixels, or a progressive picture
// whose coefficients alone take over 256 MiB. Bytes without a readable frame header pass: the
// decoder's own checks refuse them.
void CheckDecodeCost(const std::vector<unsigned char>& jpeg);

}  // namespace simcam
