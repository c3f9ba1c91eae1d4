/* What every program that uses the camera agrees on: the plug-in, the camera modules, the hosts
 * and their tests. The camera lock is shared by every program of the user, so a host that takes it
 * around its own camera work must use this name and may expect the plug-in to give up after this
 * wait; the thumbnail's size is what a module sends and what a host receives as a bitmap.
 *
 * Plain C (C99 and later) and C++ (C++17 and later) both include this header. */
#ifndef CAMERA_CONTRACT_H
#define CAMERA_CONTRACT_H

/* The camera lock: a named mutex (on POSIX systems a lock file of that name in the user's
 * ~/.camera-plugin) that the plug-in holds around every camera operation, so that one thread of
 * one program drives the camera at a time. */
#define CAMERA_LOCK_NAME "VORLAK_CameraAccessMutex"
/* How long an operation waits for the camera lock while another thread or program holds it before
 * it gives up with nothing done. */
#define CAMERA_LOCK_WAIT_MILLISECONDS 90000u

/* A picture's transfer (its thumbnail or its image file) that brings no data for this long is
 * given up: the transfer fails, the camera lock is let go, and the host may go on with the next
 * picture. A camera sends a piece every fraction of a second while it works, so this is a camera
 * that hangs on the picture, not one that is slow. */
#define CAMERA_TRANSFER_STALL_MILLISECONDS 30000u

/* Why the calling thread's last transfer (AccountItem::GetThumbnail, AccountItem::GetImageFile)
 * failed: the plug-in exports a function of that name, taking nothing and returning one of the
 * causes below, for hosts that tell their user more than "failed". A host that never looks it up
 * loses nothing; the interfaces answer as they always did. */
#define CAMERA_TRANSFER_FAILURE_EXPORT "CameraPluginTransferFailure"
#define CAMERA_TRANSFER_SUCCEEDED 0
/* The module raised an error, gave no item for the picture, or the data could not be kept. */
#define CAMERA_TRANSFER_FAILED 1
/* The camera lock could not be had: another thread or program held it for the whole lock wait,
 * or its holder died with it (the next operation gets it). */
#define CAMERA_TRANSFER_LOCK_BUSY 2
/* No data came for CAMERA_TRANSFER_STALL_MILLISECONDS. */
#define CAMERA_TRANSFER_STALLED 3

/* A thumbnail as the module sends it: rows top first, pixels red-green-blue, no padding. */
#define CAMERA_THUMBNAIL_WIDTH 106
#define CAMERA_THUMBNAIL_HEIGHT 80
#define CAMERA_THUMBNAIL_BYTES (CAMERA_THUMBNAIL_WIDTH * CAMERA_THUMBNAIL_HEIGHT * 3)

/* The same thumbnail as the host receives it (AccountItem::GetThumbnail): a packed 24-bit
 * device-independent bitmap, a 40-byte BITMAPINFOHEADER and then the rows bottom first, each
 * padded to a multiple of 4 bytes. */
#define CAMERA_THUMBNAIL_BITMAP_HEADER_BYTES 40
#define CAMERA_THUMBNAIL_BITMAP_ROW_BYTES ((CAMERA_THUMBNAIL_WIDTH * 3 + 3) / 4 * 4)
#define CAMERA_THUMBNAIL_BITMAP_BYTES     \
  (CAMERA_THUMBNAIL_BITMAP_HEADER_BYTES + \
   CAMERA_THUMBNAIL_BITMAP_ROW_BYTES * CAMERA_THUMBNAIL_HEIGHT)

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>

namespace camera {

inline constexpr const char kCameraLockName[] = CAMERA_LOCK_NAME;
inline constexpr uint32_t kCameraLockWaitMilliseconds = CAMERA_LOCK_WAIT_MILLISECONDS;
inline constexpr uint32_t kTransferStallMilliseconds = CAMERA_TRANSFER_STALL_MILLISECONDS;

inline constexpr const char kTransferFailureExport[] = CAMERA_TRANSFER_FAILURE_EXPORT;
enum class TransferFailure : int {
  kSucceeded = CAMERA_TRANSFER_SUCCEEDED,
  kFailed = CAMERA_TRANSFER_FAILED,
  kLockBusy = CAMERA_TRANSFER_LOCK_BUSY,
  kStalled = CAMERA_TRANSFER_STALLED,
};
using TransferFailureFunction = int (*)();

inline constexpr int kThumbnailWidth = CAMERA_THUMBNAIL_WIDTH;
inline constexpr int kThumbnailHeight = CAMERA_THUMBNAIL_HEIGHT;
inline constexpr size_t kThumbnailBytes = CAMERA_THUMBNAIL_BYTES;
inline constexpr size_t kThumbnailBitmapBytes = CAMERA_THUMBNAIL_BITMAP_BYTES;

}  // namespace camera
#endif

#endif /* CAMERA_CONTRACT_H */
