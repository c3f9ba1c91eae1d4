/*
 * Turns the facts of an import's outcome into one line of text for the user. Where a reason tells
 * which file holds the picture, its path goes through ShownPath, while the folder errors print the
 * folder just as the caller gave it. Paths are compared as text without touching the disk, so a
 * symbolic link that leads into the home folder is not recognised as being there.
 */
#include "host/import/skip_reason.h"

#include <ctime>
#include <filesystem>
#include <mutex>

#include "platform/environment.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// The day of a moment as this machine's local time, as the user remembers the import.
std::string LocalDay(int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  // localtime's result is shared by every thread: the gallery imports on a thread of its own.
  static std::mutex shared;
  std::tm fields{};
  {
    std::lock_guard lock(shared);
    const std::tm* local = std::localtime(&time);
    if (local == nullptr) return {};
    // Copied before the lock is released, since the next localtime call may overwrite the shared
    // result.
    fields = *local;
  }
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d", &fields);
  return text;
}

}  // namespace

std::string ShownPath(const std::string& path) {
  const std::optional<std::string> home = platform::GetEnvironmentVariable("HOME");
  // Without an absolute home there is nothing to measure against, so the path is shown as it came.
  if (!home || home->empty() || !fs::path(*home).is_absolute()) return path;
  const fs::path folder = fs::path(*home).lexically_normal();
  const fs::path relative = fs::path(path).lexically_normal().lexically_relative(folder);
  // The comparison goes folder by folder, not letter by letter: with home /home/ann,
  // /home/anna/a.jpg becomes "../anna/a.jpg" and is shown in full. The result is empty when the
  // path is relative, as home is absolute.
  if (relative.empty() || *relative.begin() == "..") return path;
  if (relative == ".") return "~";
  return "~/" + relative.generic_string();
}

std::string ImportedBeforeReason(const std::optional<HistoryEntry>& earlier) {
  if (!earlier || earlier->path.empty()) return kImportedBefore;
  const std::string day = LocalDay(earlier->importedAt);
  // A time that localtime cannot convert gives an empty day, and the text then reads "imported
  // into ..." without a double space.
  return "imported " + (day.empty() ? std::string() : day + " ") + "into " +
         ShownPath(earlier->path);
}

// known is a finished reason that this one extends, so it must not end in a full stop: "imported
// before" becomes "imported before, so not deleted ...".
std::string NotDeletedReason(const std::string& known) {
  return known + ", so not deleted (--all fetches, checks and moves it)";
}

std::string SameBytesOnCardReason(const std::string& otherName, bool sameName) {
  return "same bytes as " + otherName +
         (sameName ? " from the other folder of this card" : " from this card");
}

std::string AlreadyThereReason(const std::string& path) {
  return "already there: " + ShownPath(path) + " has the same bytes";
}

std::string SavedMeanwhileReason(const std::string& path) {
  return "saved meanwhile by another import as " + ShownPath(path);
}

std::string NameClashReason(const std::string& savedName) {
  return "same name as an imported picture but a different picture: imported as " + savedName;
}

std::string CardNameClashReason(const std::string& savedName) {
  return "same name as another picture of this card: imported as " + savedName;
}

std::string TransferFailureReason(camera::TransferFailure cause, int attempt, int attempts) {
  const bool last = attempt >= attempts;
  std::string why;
  switch (cause) {
    case camera::TransferFailure::kStalled:
      // The plug-in's limit, as every host is told it; a camera that hangs once may not the
      // second time, so the picture gets its second try all the same.
      why = "the camera stopped sending it (no data for " +
            std::to_string(camera::kTransferStallMilliseconds / 1000) + " s)";
      break;
    case camera::TransferFailure::kLockBusy:
      why = "the camera lock could not be taken";
      break;
    default:
      return last ? kTransferFailedTwice : kTransferFailed;
  }
  // On try 1 of 2 a busy lock gives the bare cause; on try 2 "; given up after 2 tries, skipped"
  // follows it.
  return last ? why + "; given up after " + std::to_string(attempts) + " tries, skipped" : why;
}

std::string CameraWentAwayReason(const std::string& error) {
  return "the camera went away during its transfer (" + error + ")";
}

std::string CannotMakeFolderReason(const std::string& folder, const std::string& error) {
  return "cannot make the folder " + folder + ": " + error;
}

std::string ListNotCheckedReason(const std::string& error) {
  return "asked to delete it, but the list cannot be read again to check: " + error;
}

std::string OutputFullReason(const std::string& folder, const std::string& cause) {
  return "no space left on " + folder + " (" + cause + ")";
}

std::string OutputUnwritableReason(const std::string& folder, const std::string& cause) {
  return "cannot write into " + folder + ": " + cause;
}

}  // namespace host
