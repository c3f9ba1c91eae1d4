/*
 * Looks up, adds and drops PNG thumbnails under one mutex, keeping the map, order_ and bytes_ in
 * step; what Find returns is shared, so eviction does not free it under a caller.
 */
#include "host/gallery/thumbnail_cache.h"

#include <algorithm>

namespace host {

std::shared_ptr<const std::string> ThumbnailCache::Find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  if (auto it = thumbnails_.find(id); it != thumbnails_.end()) return it->second;
  return nullptr;
}

void ThumbnailCache::Keep(const std::string& id, std::shared_ptr<const std::string> png,
                          uint64_t version) {
  std::lock_guard lock(mutex_);
  if (version != version_) return;
  // Read now, since png may be null once it is moved into the map.
  const size_t size = png->size();
  if (!thumbnails_.emplace(id, std::move(png)).second) return;
  order_.push_back(id);
  bytes_ += size;
  // With a capacity of 10, holding 4 and 5 and adding 3 makes 12, so the 4 goes and 8 stay; a
  // thumbnail larger than the capacity ends up evicted itself.
  while (bytes_ > capacity_ && !order_.empty()) {
    auto oldest = thumbnails_.find(order_.front());
    bytes_ -= oldest->second->size();
    thumbnails_.erase(oldest);
    order_.pop_front();
  }
}

void ThumbnailCache::NewReading(uint64_t version) {
  std::lock_guard lock(mutex_);
  version_ = version;
  thumbnails_.clear();
  order_.clear();
  bytes_ = 0;
}

void ThumbnailCache::Forget(const std::vector<std::string>& ids) {
  std::lock_guard lock(mutex_);
  for (const std::string& id : ids) {
    if (auto it = thumbnails_.find(id); it != thumbnails_.end()) {
      bytes_ -= it->second->size();
      thumbnails_.erase(it);
      std::erase(order_, id);
    }
  }
}

}  // namespace host
