// The contact sheet: every thumbnail in a grid with its picture's name below, as one PNG image
// that shows the whole card at a glance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/session/thumbnail_image.h"

namespace host {

struct SheetPicture {
  std::string label;
  std::optional<RgbImage> thumbnail;  // none: drawn as a crossed-out cell
};

// Near-square grids, at most six columns wide.
int DefaultColumns(size_t pictureCount);

RgbImage ComposeContactSheet(const std::vector<SheetPicture>& pictures, const std::string& title,
                             int columns);

}  // namespace host
