/*
 * Runs one thumbnail transfer. Under the camera lock it opens the item, installs the callbacks,
 * applies the capability and then sends the thumbnail command, waiting for completion after each
 * command. Pieces arrive through the data callback, which appends them to a zeroed pixel buffer by
 * way of a cursor on the caller's stack. Once the lock is released, the buffer is packed into the
 * bitmap.
 */
#include "transfer/thumbnail_acquisition.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "camera/module_commands.h"
#include "camera/picture_id.h"
#include "transfer/data_receiver.h"
#include "transfer/thumbnail_dib.h"
#include "transfer/transfer_completion.h"

namespace transfer {

namespace {

// Sets the thumbnail capability, if the item has one; false when it has none.
bool SetThumbnailCapability(ModuleObject* item) {
  auto* entries = reinterpret_cast<CapabilityEntry*>(item->list);
  if (entries == nullptr) return false;
  for (int32_t i = 0; i < item->count; ++i) {
    if (entries[i].id == camera::kThumbnailCapability) {
      const double value = kThumbnailCapabilityValue;
      std::memcpy(entries[i].value, &value, sizeof value);
      return true;
    }
  }
  return false;
}

}  // namespace

Word ReceiveThumbnailData(Word item, Word, Word data, Word byteCount, Word) {
  ThumbnailCursor* cursor = DataReceiver<ThumbnailCursor>(item);
  if (cursor == nullptr) return byteCount;
  // The count never passes kThumbnailBytes, so this subtraction cannot wrap. With 10 bytes of
  // room, a 64-byte piece adds 10 and later pieces add nothing.
  const size_t room = camera::kThumbnailBytes - static_cast<size_t>(cursor->count);
  const size_t taken = std::min<size_t>(byteCount, room);
  if (taken > 0) {
    std::memcpy(cursor->buffer + cursor->count, reinterpret_cast<const void*>(data), taken);
    cursor->count += static_cast<int32_t>(taken);
  }
  return byteCount;
}

GlobalHandle AcquireThumbnail(camera::CameraConnection& connection, const std::string& id,
                              camera::TransferFailure& failure) {
  // Set first so that the plain early returns report it; a busy lock, a stall and success
  // overwrite it.
  failure = camera::TransferFailure::kFailed;
  std::unique_ptr<unsigned char[]> pixels;
  {
    camera::CameraLock lock(connection);
    if (!lock) {
      failure = camera::TransferFailure::kLockBusy;
      return nullptr;
    }
    // The trailing parentheses zero the buffer, which is what makes unsent pixels black. This line
    // is outside the try block, hence the non-throwing new.
    pixels.reset(new (std::nothrow) unsigned char[camera::kThumbnailBytes]());
    if (!pixels) return nullptr;
    ThumbnailCursor cursor{nullptr, pixels.get(), 0};
    try {
      ModuleObject* item = camera::OpenItem(connection, camera::ParsePictureId(id));
      if (item == nullptr) return nullptr;
      cursor.item = item;
      // Declared after the cursor and so destroyed before it, while the address in dataWord is
      // still valid.
      camera::ItemCallbackScope callbacks(item, {.event = &camera::IgnoreModuleEvent,
                                                 .data = &ReceiveThumbnailData,
                                                 .dataWord = reinterpret_cast<Word>(&cursor),
                                                 .completion = &TransferCompleted});
      // Both waits are the transfer's: a host waiting for a thumbnail waits for either.
      if (SetThumbnailCapability(item)) {
        // The value must be applied before the pixels are requested. Both waits use the same flag,
        // so they run one after the other.
        camera::WaitForCompletion(connection, camera::kCommandApplyCapability, item,
                                  transferCompletionFlag, camera::WaitLimit::kTransfer);
        camera::WaitForCompletion(connection, camera::kCommandSendThumbnail, item,
                                  transferCompletionFlag, camera::WaitLimit::kTransfer);
      }
    } catch (const camera::TransferStalled&) {
      failure = camera::TransferFailure::kStalled;
      return nullptr;
    } catch (...) {
      return nullptr;
    }
  }
  GlobalHandle built =
      BuildThumbnailDib(camera::kThumbnailWidth, camera::kThumbnailHeight, pixels.get());
  if (built != nullptr) failure = camera::TransferFailure::kSucceeded;
  return built;
}

}  // namespace transfer
