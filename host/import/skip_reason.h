// Why an import did not save a picture, or saved it under another name than its own: every
// reason the importer gives a picture is worded here, so that the terminal, --json and the
// gallery say the same thing in the same voice. The importer decides; these only say why.
#pragma once

#include <optional>
#include <string>

#include "camera_contract.h"
#include "host/import/import_history.h"

namespace host {

// The transfer failed once (tried again) or twice (given up).
inline constexpr char kTransferFailed[] = "the transfer failed";
inline constexpr char kTransferFailedTwice[] = "the transfer failed twice; skipped";
inline constexpr char kDownloadUnreadable[] = "the downloaded file cannot be read";
inline constexpr char kNoLongerOnCamera[] = "no longer on the camera";
inline constexpr char kNoSuchPicture[] = "no picture on the camera has this identifier";
inline constexpr char kNoFreeName[] = "no free file name";
inline constexpr char kCopyDiffers[] = "the copy differs from what the camera sent";
inline constexpr char kCopyUnreadable[] = "the copy cannot be read back";
inline constexpr char kSavedCopyDiffers[] = "the saved copy differs from what the camera sent";
inline constexpr char kSavedCopyUnreadable[] = "the saved copy cannot be read back";
inline constexpr char kGoneUnderItsIdentifier[] =
    "no longer on the camera under its identifier, so not deleted";
inline constexpr char kCameraDidNotDelete[] = "the camera did not delete it";
inline constexpr char kDryRun[] = "a dry run: nothing is saved";
// Known to the history, but no copy of it with a path is kept there (a history of an older
// camhost read without writing, say).
inline constexpr char kImportedBefore[] = "imported before";

// A transfer that failed on try `attempt` of `attempts`, by the cause the plug-in gives: the camera
// stopped sending it, the camera lock could not be taken, or kTransferFailed (kTransferFailedTwice
// on the last try) for any other cause or a plug-in that gives none. The last try says the picture
// is skipped.
std::string TransferFailureReason(camera::TransferFailure cause, int attempt, int attempts);

// The path as the user knows it: "~/..." when it is inside their home folder.
std::string ShownPath(const std::string& path);

// "imported 2024-05-17 into ~/Pictures/2024/2024-05-17/IMG_0001.JPG": the day (local time) and
// place of the earlier import the history keeps; kImportedBefore without one.
std::string ImportedBeforeReason(const std::optional<HistoryEntry>& earlier);
// A picture known to the history is left on the camera by a move.
std::string NotDeletedReason(const std::string& known);
// Another picture of this card with the same bytes was saved by this import: its camera name, and
// whether it has the same name (so it is in another folder of the card).
std::string SameBytesOnCardReason(const std::string& otherName, bool sameName);
// A file with the same bytes was under the picture's name before the import came to it.
std::string AlreadyThereReason(const std::string& path);
// A file with the same bytes came under the picture's name while it waited to be committed.
std::string SavedMeanwhileReason(const std::string& path);
// Another file, not this picture, has its name: saved under savedName instead.
std::string NameClashReason(const std::string& savedName);
// Another picture of this card has its name: saved under savedName instead.
std::string CardNameClashReason(const std::string& savedName);
std::string CameraWentAwayReason(const std::string& error);
std::string CannotMakeFolderReason(const std::string& folder, const std::string& error);
std::string ListNotCheckedReason(const std::string& error);
// The output folder takes no more pictures: every later picture would fail the same way.
std::string OutputFullReason(const std::string& folder, const std::string& cause);
std::string OutputUnwritableReason(const std::string& folder, const std::string& cause);

}  // namespace host
