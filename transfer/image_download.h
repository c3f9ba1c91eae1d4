// Streams a picture's image file from the camera into a new temporary file.
#pragma once

#include <optional>
#include <string>

#include "camera/camera_connection.h"
#include "camera_module.h"

namespace transfer {

// How often a name taken by another thread or process between choosing and creating it makes the
// download choose again.
inline constexpr int kTempFileCreateTries = 16;

// The data callback: writes the piece to the download's file. It always takes the whole piece, so
// the module carries on; a failed write fails the download once the module is done.
Word WriteImageData(Word item, Word, Word data, Word byteCount, Word);

// The new file's path, holding exactly the bytes the module sent; nothing when the lock, the file
// or the transfer failed, or the module sent no data for the connection's stall limit, in which
// case no file is left behind and failure says which.
std::optional<std::string> DownloadImage(camera::CameraConnection& connection,
                                         const std::string& id, camera::TransferFailure& failure);

}  // namespace transfer
