// Fetches a picture's thumbnail pixels from the camera and packs them into a bitmap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "camera/camera_connection.h"
#include "camera_contract.h"
#include "host_types.h"

namespace transfer {

// The value the plug-in sets at the item's thumbnail capability before asking for the pixels.
inline constexpr double kThumbnailCapabilityValue = 12.0;

// Where the thumbnail data callback puts the next bytes; its address is the callback's word.
struct ThumbnailCursor {
  // The item object the cursor was installed in: data that arrives through any other is not ours.
  const ModuleObject* item;
  unsigned char* buffer;
  int32_t count;
};

// The data callback: appends the piece at the cursor, dropping whatever would not fit.
Word ReceiveThumbnailData(Word item, Word, Word data, Word byteCount, Word);

// A new bitmap the caller owns, or null when the lock, memory or the module failed, or the module
// sent no data for the connection's stall limit; failure says which. Pixels the camera did not
// send read as black.
GlobalHandle AcquireThumbnail(camera::CameraConnection& connection, const std::string& id,
                              camera::TransferFailure& failure);

}  // namespace transfer
