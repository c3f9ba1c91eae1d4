// A picture file on a card folder, handed out in pieces of the size asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "modules/simcam/card_files.h"

namespace simcam {

// The piece-by-piece reading every system shares; each system reads its own kind of handle.
class CardFileStream : public ByteStream {
public:
  explicit CardFileStream(uint64_t size) : remaining_(size) {}
  uint64_t Remaining() const override { return remaining_; }
  // Throws when the file ends before the size it had when opened.
  std::span<const unsigned char> Next(size_t maxBytes) override;

protected:
  // Reads up to bytes into to; 0 at the end of the file or on a read error.
  virtual size_t ReadSome(unsigned char* to, size_t bytes) = 0;

private:
  uint64_t remaining_;
  std::vector<unsigned char> piece_;
};

}  // namespace simcam
