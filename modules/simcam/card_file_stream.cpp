/*
 * Builds each piece in one reused buffer, calling ReadSome until it is full, so short reads are
 * joined and an early end throws.
 */
#include "modules/simcam/card_file_stream.h"

#include <algorithm>
#include <stdexcept>

namespace simcam {

std::span<const unsigned char> CardFileStream::Next(size_t maxBytes) {
  const size_t count = static_cast<size_t>(std::min<uint64_t>(maxBytes, remaining_));
  piece_.resize(count);
  size_t done = 0;
  while (done < count) {
    const size_t got = ReadSome(piece_.data() + done, count - done);
    if (got == 0) throw std::runtime_error("simcam: the picture file ended early");
    done += got;
  }
  // Counted down only once the piece is whole.
  remaining_ -= count;
  return piece_;
}

}  // namespace simcam
