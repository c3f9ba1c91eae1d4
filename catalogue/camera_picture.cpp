/*
 * Serves one picture's texts, thumbnail and image file to the host, fetching the last two over the
 * account's connection on first request and keeping them for later ones. Both fetches record their
 * outcome through SetLastTransferFailure and turn exceptions into a null handle or -1. A failed
 * fetch caches nothing, so the next call tries again.
 */
#include "catalogue/camera_picture.h"

#include "catalogue/camera_account.h"
#include "catalogue/copy_text_to_buffer.h"
#include "catalogue/transfer_failure.h"
#include "transfer/image_download.h"
#include "transfer/thumbnail_acquisition.h"

namespace catalogue {

namespace {

constexpr short kThumbnailKind = 0;
constexpr short kImageFileKind = 1;

}  // namespace

CameraPicture::CameraPicture(CameraAccount* account, std::string idText, std::string name)
    : id(std::move(idText)), name(std::move(name)), account(account) {}

CameraPicture::~CameraPicture() = default;

int CameraPicture::GetId(char* buffer, int size) {
  // A longer ID is cut to fit and the result is still 0; "-2147483648" needs 12 bytes with its
  // terminator.
  CopyTextToBuffer(id, buffer, size);
  return 0;
}

int CameraPicture::GetName(char* buffer, int size) {
  CopyTextToBuffer(name, buffer, size);
  return 0;
}

GlobalHandle CameraPicture::GetThumbnail(short kind, int* outWord, int, int) {
  // Recorded first, so the early return for another kind also leaves a failure behind.
  SetLastTransferFailure(camera::TransferFailure::kFailed);
  if (kind != kThumbnailKind) return nullptr;
  if (outWord != nullptr) *outWord = 0;
  if (thumbnail.Bitmap() != nullptr) {
    SetLastTransferFailure(camera::TransferFailure::kSucceeded);
    return thumbnail.Bitmap();
  }
  try {
    camera::TransferFailure failure = camera::TransferFailure::kFailed;
    GlobalHandle built = transfer::AcquireThumbnail(*account->GetConnection(), id, failure);
    SetLastTransferFailure(failure);
    if (built == nullptr) return nullptr;
    thumbnail.SetBitmap(built, 1);
    return built;
  } catch (...) {
    SetLastTransferFailure(camera::TransferFailure::kFailed);
    return nullptr;
  }
}

int CameraPicture::GetImageFile(char* buffer, int size, short kind, int* outWord, int, int) {
  SetLastTransferFailure(camera::TransferFailure::kFailed);
  // Zeroed before the kind check, unlike in GetThumbnail, where a wrong kind leaves the word
  // untouched.
  if (outWord != nullptr) *outWord = 0;
  if (kind != kImageFileKind) return -1;
  try {
    std::string cached = imageFile.GetFile();
    if (!cached.empty()) {
      CopyTextToBuffer(cached, buffer, size);
      SetLastTransferFailure(camera::TransferFailure::kSucceeded);
      return 0;
    }
    camera::TransferFailure failure = camera::TransferFailure::kFailed;
    std::optional<std::string> downloaded =
        transfer::DownloadImage(*account->GetConnection(), id, failure);
    SetLastTransferFailure(failure);
    if (!downloaded) return -1;
    // Copied out before the move below, which gives the string's contents away.
    CopyTextToBuffer(*downloaded, buffer, size);
    imageFile.SetFile(std::move(*downloaded), 1);
    return 0;
  } catch (...) {
    SetLastTransferFailure(camera::TransferFailure::kFailed);
    return -1;
  }
}

}  // namespace catalogue
