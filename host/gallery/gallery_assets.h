// The gallery's page, style sheet and script, built into camhost from host/gallery/ so that the
// program is all a user needs.
#pragma once

#include <string_view>

namespace host {

struct GalleryAsset {
  std::string_view path;  // as requested: "/", "/gallery.js"
  std::string_view contentType;
  std::string_view body;
};

// Null when there is no such file.
const GalleryAsset* FindGalleryAsset(std::string_view path);

}  // namespace host
