// Thumbnails the page was sent, kept as PNG for pages scrolled back to: at most so many bytes, the
// oldest let go first, and only for the reading of the camera's list they were fetched for, since
// after another reading the same identifier may name another picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace host {

class ThumbnailCache {
public:
  static constexpr size_t kDefaultBytes = 64u << 20;

  explicit ThumbnailCache(size_t capacityBytes = kDefaultBytes) : capacity_(capacityBytes) {}

  // Null when it is not kept.
  std::shared_ptr<const std::string> Find(const std::string& id) const;
  // Kept while the reading of that version is the current one.
  void Keep(const std::string& id, std::shared_ptr<const std::string> png, uint64_t version);
  // A new reading of the list: nothing fetched for an earlier one is kept.
  void NewReading(uint64_t version);
  // Pictures deleted from the camera.
  void Forget(const std::vector<std::string>& ids);

private:
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const std::string>> thumbnails_;
  std::deque<std::string> order_;  // oldest first
  size_t bytes_ = 0;
  uint64_t version_ = 0;
};

}  // namespace host
