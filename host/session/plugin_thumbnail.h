// A picture's thumbnail read from the plug-in: apart from thumbnail_image.h, which the Windows
// image code includes, since the plug-in's types clash with the Windows headers' own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "account.h"

namespace host {

// A picture's thumbnail as the plug-in keeps it: the block stays the plug-in's, valid while its
// picture is.
struct PluginThumbnail {
  const uint8_t* block = nullptr;  // null when there is none: error says why
  size_t size = 0;
  bool given = false;  // the camera gave a bitmap, though perhaps not one camhost can read
  std::string error;
};

// Asks the plug-in for the item's thumbnail and checks its header; every caller reads thumbnails
// through this.
PluginThumbnail ReadThumbnail(AccountItem& item);

}  // namespace host
