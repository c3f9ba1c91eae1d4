// What the plug-in keeps for camhost: each picture's thumbnail bitmap (in memory) and downloaded
// file (in the temporary folder) stay until the picture goes or the list is read again. Every part
// of camhost that asks for many of them counts what it asked for here and reads the list again
// once the count comes to kHeldBytesBeforeRefresh, so that a card of any size holds no more than
// that at a time, on disk and in memory alike.
#pragma once

#include <algorithm>
#include <cstdint>

namespace host {

constexpr uint64_t kHeldBytesBeforeRefresh = 64u << 20;

class HeldBytes {
public:
  // A smaller limit lets a test see many re-readings on a card of a few dozen pictures.
  explicit HeldBytes(uint64_t limit = kHeldBytesBeforeRefresh) : limit_(limit) {}

  void Add(uint64_t bytes) { held_ += bytes; }
  // What no longer takes room of its own: a download hard-linked into place.
  void Remove(uint64_t bytes) { held_ -= std::min(held_, bytes); }
  bool RefreshDue() const { return held_ >= limit_; }
  // The list was read again: the plug-in let everything go.
  void Released() { held_ = 0; }
  uint64_t bytes() const { return held_; }

private:
  uint64_t limit_;
  uint64_t held_ = 0;
};

}  // namespace host
