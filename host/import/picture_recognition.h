// The import history's answer for a listed picture outside an import (the gallery's marks, verify),
// the same as an import's: known by its thumbnail, or, where the history has its identifier and
// name with no thumbnail, by its bytes.
#pragma once

#include <string>

#include "account_item.h"
#include "host/import/import_history.h"
#include "host/session/held_bytes.h"
#include "host/session/picture_list.h"

namespace host {

// Whether the picture was imported before. thumbnailDigest is its ThumbnailDigest. A small
// picture's first import records no thumbnail, so a picture the history has by identifier and
// name alone is downloaded through item and known by its bytes; once known so, its fingerprint
// with this thumbnail is recorded (camera: as the session describes it), so that the next check
// needs no download. held, when given, counts the download the plug-in now keeps.
bool RecognisedBefore(ImportHistory& history, AccountItem& item, const PictureEntry& picture,
                      const std::string& thumbnailDigest, const std::string& camera,
                      HeldBytes* held = nullptr);

}  // namespace host
