// camhost import: every picture, or the ones named, saved into a folder under its camera name.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>

#include "host/commands.h"
#include "host/file_names.h"
#include "host/picture_list.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The plug-in keeps each downloaded file until its picture goes; reading the list again lets them
// go, so a large card never holds more than this in the temporary folder.
constexpr uint64_t kHeldBytesBeforeRefresh = 64u << 20;
constexpr int kMaxNameAttempts = 100;

std::string FormatBytes(double bytes) {
  const char* units[] = {"B", "KB", "MB", "GB", "TB"};
  int unit = 0;
  while (bytes >= 1000 && unit < 4) {
    bytes /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

std::string FormatDuration(double seconds) {
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

struct Failure {
  std::string picture;
  std::string reason;
};

class ImportJob {
public:
  ImportJob(Account& account, std::string folder, size_t total)
      : account_(account),
        folder_(std::move(folder)),
        total_(total),
        showProgress_(StandardErrorIsTerminal()) {}

  void Import(const PictureEntry& picture);
  bool stopped() const { return stopped_; }
  void Stop() { stopped_ = true; }
  int Finish();

private:
  std::optional<std::string> Download(const PictureEntry& picture);
  void Place(const PictureEntry& picture, const std::string& download, uint64_t size);
  void Fail(const PictureEntry& picture, const std::string& reason) {
    failures_.push_back({Printable(picture.name) + " (" + picture.id + ")", reason});
  }
  void ShowProgress(const std::string& current);
  void EndProgress();

  Account& account_;
  const std::string folder_;
  const size_t total_;
  const bool showProgress_;
  const Clock::time_point start_ = Clock::now();
  size_t done_ = 0;
  size_t saved_ = 0;
  size_t linked_ = 0;
  size_t skipped_ = 0;
  uint64_t bytesTransferred_ = 0;
  uint64_t bytesSaved_ = 0;
  uint64_t bytesHeld_ = 0;
  bool stopped_ = false;
  bool listLost_ = false;  // the list could not be read again: every later lookup fails
  std::vector<Failure> failures_;
};

void ImportJob::Import(const PictureEntry& picture) {
  ShowProgress(picture.name);
  std::optional<std::string> download = Download(picture);
  ++done_;
  if (!download) return;
  std::error_code code;
  const uint64_t size = fs::file_size(*download, code);
  if (code) {
    Fail(picture, "the downloaded file is gone");
    return;
  }
  bytesTransferred_ += size;
  bytesHeld_ += size;
  // Ctrl+C during the transfer: the picture is complete, but the user asked to stop.
  if (InterruptRequested()) {
    stopped_ = true;
    return;
  }
  Place(picture, *download, size);
  if (bytesHeld_ >= kHeldBytesBeforeRefresh) {
    listLost_ = !RefreshList(account_);
    bytesHeld_ = 0;
  }
}

std::optional<std::string> ImportJob::Download(const PictureEntry& picture) {
  // By identifier, not position: the list is read again between pictures.
  AccountItem* item = account_.FindItem(picture.id.c_str());
  if (item == nullptr) {
    Fail(picture,
         listLost_ ? "the camera's list could not be read again" : "no longer on the camera");
    return std::nullopt;
  }
  int result = -1;
  std::string path;
  for (int attempt = 0; result != 0 && attempt < kCameraAttempts; ++attempt) {
    int word = 0;
    // A repeated call for a longer buffer gets the same file without a second transfer.
    path = ReadHostText(
        [&](char* buffer, int size) { result = item->GetImageFile(buffer, size, 1, &word, 0, 0); });
  }
  if (result != 0 || path.empty()) {
    Fail(picture, "the transfer failed");
    return std::nullopt;
  }
  return path;
}

void ImportJob::Place(const PictureEntry& picture, const std::string& download, uint64_t size) {
  int looks = 0;
  for (int attempt = 0; attempt < kMaxNameAttempts && looks < 2 * kMaxNameAttempts; ++attempt) {
    ++looks;
    const std::string name =
        attempt == 0 ? picture.fileName : AlternativeName(picture.fileName, picture.id, attempt);
    std::error_code code;
    const fs::file_status existing = fs::symlink_status(folder_ + "/" + name, code);
    if (fs::exists(existing)) {
      if (fs::is_regular_file(existing) && fs::file_size(folder_ + "/" + name, code) == size) {
        ++skipped_;
        return;
      }
      // A different file under that name is the user's: the picture goes under another name.
      continue;
    }
    SaveOutcome outcome = SaveFileAs(download, folder_, name);
    switch (outcome.result) {
      case SaveResult::kSaved:
        ++saved_;
        linked_ += outcome.linked ? 1 : 0;
        bytesSaved_ += size;
        return;
      case SaveResult::kNameTaken:
        --attempt;  // look at what appeared there
        continue;
      case SaveResult::kStopped:
        stopped_ = true;
        return;
      case SaveResult::kFailed:
        Fail(picture, outcome.error);
        return;
    }
  }
  Fail(picture, "no free file name");
}

void ImportJob::ShowProgress(const std::string& current) {
  if (!showProgress_) return;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  std::string line = "[" + std::to_string(done_ + 1) + "/" + std::to_string(total_) + "] " +
                     FormatBytes(static_cast<double>(bytesTransferred_));
  if (elapsed > 0 && done_ > 0) {
    line += "  " + FormatBytes(static_cast<double>(bytesTransferred_) / elapsed) + "/s";
    line += "  " + FormatDuration(elapsed / done_ * (total_ - done_)) + " left";
  }
  line += "  " + Printable(current);
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
}

void ImportJob::EndProgress() {
  if (showProgress_) std::fprintf(stderr, "\r\033[K");
}

int ImportJob::Finish() {
  EndProgress();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  for (const Failure& failure : failures_) {
    Complain("failed: " + failure.picture + ": " + failure.reason);
  }
  if (stopped_)
    Complain("interrupted after " + std::to_string(done_) + " of " + std::to_string(total_) +
             " pictures");
  std::printf("imported %zu %s (%s, %s) into %s; %zu already there; %zu failed\n", saved_,
              saved_ == 1 ? "picture" : "pictures",
              FormatBytes(static_cast<double>(bytesSaved_)).c_str(),
              FormatDuration(elapsed).c_str(), folder_.c_str(), skipped_, failures_.size());
  return failures_.empty() && !stopped_ ? kExitDone : kExitFailed;
}

}  // namespace

int RunImport(const CameraChoice& choice, const std::string& outFolder,
              const std::vector<std::string>& ids) {
  if (!PrepareOutputFolder(outFolder)) return kExitFailed;
  int exitCode = kExitDone;
  std::unique_ptr<CameraSession> session = OpenCamera(choice, exitCode);
  if (!session) return exitCode;
  const std::string folder = fs::absolute(outFolder).lexically_normal().string();

  // Names are assigned over the whole list, so a picture gets the same name whether it is
  // imported alone or with the others.
  std::vector<PictureEntry> selected;
  bool unknown = false;
  const std::vector<PictureEntry> pictures = ReadPictures(session->account());
  if (ids.empty()) {
    selected = pictures;
  } else {
    std::set<std::string> wanted(ids.begin(), ids.end());
    for (const PictureEntry& picture : pictures) {
      if (wanted.erase(picture.id) > 0) selected.push_back(picture);
    }
    for (const std::string& id : wanted) {
      Complain("no picture with identifier " + Printable(id));
      unknown = true;
    }
  }

  InstallInterruptHandler();
  ImportJob job(session->account(), folder, selected.size());
  for (const PictureEntry& picture : selected) {
    if (InterruptRequested() || job.stopped()) break;
    job.Import(picture);
  }
  if (InterruptRequested()) job.Stop();
  int result = job.Finish();
  return unknown ? kExitFailed : result;
}

}  // namespace host
