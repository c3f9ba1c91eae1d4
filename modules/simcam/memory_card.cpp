#include <algorithm>
#include <stdexcept>

#include "modules/simcam/card.h"
#include "modules/simcam/simcam_control.h"

namespace simcam {

std::span<const unsigned char> MemoryStream::Next(size_t maxBytes) {
  const size_t count = std::min(maxBytes, bytes_->size() - offset_);
  std::span<const unsigned char> piece(bytes_->data() + offset_, count);
  offset_ += count;
  return piece;
}

std::vector<unsigned char> PatternThumbnail(int32_t id) {
  const auto seed = static_cast<uint32_t>(id) * 2654435761u;
  std::vector<unsigned char> rgb(kSimcamThumbnailBytes);
  size_t at = 0;
  for (int y = 0; y < kSimcamThumbnailHeight; ++y) {
    for (int x = 0; x < kSimcamThumbnailWidth; ++x) {
      rgb[at++] = static_cast<unsigned char>(x * 255 / (kSimcamThumbnailWidth - 1) ^ (seed >> 24));
      rgb[at++] = static_cast<unsigned char>(y * 255 / (kSimcamThumbnailHeight - 1) ^ (seed >> 16));
      rgb[at++] = static_cast<unsigned char>((x + y) * 2 + (seed >> 8));
    }
  }
  return rgb;
}

void MemoryCard::Add(int32_t id, std::string name, const unsigned char* thumbnailRgb,
                     const unsigned char* image, size_t imageBytes) {
  Picture picture{{id, std::move(name)}, {}, nullptr};
  if (thumbnailRgb != nullptr) {
    picture.thumbnail.assign(thumbnailRgb, thumbnailRgb + kSimcamThumbnailBytes);
  }
  picture.image = std::make_shared<const std::vector<unsigned char>>(
      image != nullptr ? std::vector<unsigned char>(image, image + imageBytes)
                       : std::vector<unsigned char>());
  pictures_.push_back(std::move(picture));
  byId_[id].push_back(std::prev(pictures_.end()));
}

void MemoryCard::Clear() {
  byId_.clear();
  pictures_.clear();
}

std::vector<CardEntry> MemoryCard::Entries() const {
  std::vector<CardEntry> entries;
  entries.reserve(pictures_.size());
  for (const Picture& picture : pictures_) entries.push_back(picture.entry);
  return entries;
}

const MemoryCard::Picture* MemoryCard::Find(int32_t id) const {
  auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : &*found->second.front();
}

std::string MemoryCard::NameOf(int32_t id) const {
  const Picture* picture = Find(id);
  return picture == nullptr ? std::string() : picture->entry.name;
}

std::vector<unsigned char> MemoryCard::Thumbnail(int32_t id) {
  const Picture* picture = Find(id);
  if (picture == nullptr) throw std::runtime_error("simcam: no such picture");
  return picture->thumbnail.empty() ? PatternThumbnail(id) : picture->thumbnail;
}

std::unique_ptr<ByteStream> MemoryCard::OpenImage(int32_t id) {
  const Picture* picture = Find(id);
  if (picture == nullptr) return nullptr;
  return std::make_unique<MemoryStream>(picture->image);
}

bool MemoryCard::Delete(int32_t id) {
  auto found = byId_.find(id);
  if (found == byId_.end()) return false;
  pictures_.erase(found->second.front());
  found->second.pop_front();
  if (found->second.empty()) byId_.erase(found);
  return true;
}

}  // namespace simcam
