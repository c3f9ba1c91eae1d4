#include "host/session/plugin_thumbnail.h"

#include <optional>

#include "host/session/thumbnail_image.h"

namespace host {

PluginThumbnail ReadThumbnail(AccountItem& item) {
  PluginThumbnail thumbnail;
  int word = 0;
  GlobalHandle handle = item.GetThumbnail(0, &word, 0, 0);
  if (handle == nullptr) {
    thumbnail.error = "the camera gave no thumbnail";
    return thumbnail;
  }
  thumbnail.given = true;
  // A fixed block: its handle is its address, on Windows as here.
  const auto* block = static_cast<const uint8_t*>(handle);
  const std::optional<size_t> size = PackedDibSize(block, thumbnail.error);
  if (!size) return thumbnail;
  thumbnail.block = block;
  thumbnail.size = *size;
  return thumbnail;
}

}  // namespace host
