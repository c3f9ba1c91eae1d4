// camhost import: every picture, or the ones named, saved into a folder under its camera name.
//
// Each picture's bytes are written once: the plug-in downloads into this run's own folder inside
// the output folder, and the download is hard-linked into place (copied where the file system
// has no hard links). Pictures are made durable in batches, one flush for many, and only then
// counted as saved.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "host/commands.h"
#include "host/file_names.h"
#include "host/picture_list.h"
#include "host/progress.h"
#include "platform/environment.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The plug-in keeps each downloaded file until its picture goes; reading the list again lets them
// go. Downloads that were hard-linked into place take no room of their own, so only the others
// count towards this.
constexpr uint64_t kHeldBytesBeforeRefresh = 64u << 20;
constexpr int kMaxNameAttempts = 100;
// A batch is flushed when it has this many pictures, this many bytes, or is this old.
constexpr size_t kBatchPictures = 1024;
constexpr uint64_t kBatchBytes = 256u << 20;
constexpr auto kBatchAge = std::chrono::seconds(2);
constexpr size_t kCompareChunkBytes = 1u << 20;
constexpr char kSimcamSessionVariable[] = "SIMCAM_SESSION_FILE";

struct Failure {
  std::string picture;
  std::string reason;
};

std::string Describe(const PictureEntry& picture) {
  return Printable(picture.name) + " (" + picture.id + ")";
}

// Whether two files of the same size have the same bytes.
bool SameContent(const std::string& one, const std::string& other) {
  std::ifstream a(one, std::ios::binary);
  std::ifstream b(other, std::ios::binary);
  if (!a || !b) return false;
  std::vector<char> left(kCompareChunkBytes), right(kCompareChunkBytes);
  for (;;) {
    a.read(left.data(), static_cast<std::streamsize>(left.size()));
    b.read(right.data(), static_cast<std::streamsize>(right.size()));
    if (a.gcount() != b.gcount()) return false;
    if (!std::equal(left.begin(), left.begin() + a.gcount(), right.begin())) return false;
    if (a.gcount() == 0 || !a || !b) return a.eof() == b.eof();
  }
}

// A picture written or linked under a name in the run folder, waiting for its batch's flush.
struct Staged {
  PictureEntry picture;
  std::string path;
  int nameAttempt;
  uint64_t size;
  bool linked;
};

class ImportJob {
public:
  ImportJob(CameraSession& session, RunFolder& run, std::string folder, size_t total)
      : session_(session), run_(run), folder_(std::move(folder)), total_(total) {}

  void Import(const PictureEntry& picture);
  bool stopped() const { return stopped_ || !busy_.empty(); }
  void Stop() { stopped_ = true; }
  int Finish();

private:
  std::optional<std::string> Download(const PictureEntry& picture);
  void Place(const PictureEntry& picture, const std::string& download, uint64_t size);
  // The first free name from attempt on, or the attempt whose file has these bytes already
  // (alreadyThere set); nothing when no name is left.
  std::optional<int> ChooseName(const PictureEntry& picture, const std::string& content,
                                uint64_t size, int attempt, bool& alreadyThere) const;
  void Flush();
  void Fail(const PictureEntry& picture, const std::string& reason) {
    failures_.push_back({Describe(picture), reason});
  }
  void ShowProgress(const std::string& current);
  std::string PathOf(const PictureEntry& picture, int attempt) const {
    return folder_ + "/" +
           (attempt == 0 ? picture.fileName
                         : AlternativeName(picture.fileName, picture.id, attempt));
  }

  CameraSession& session_;
  RunFolder& run_;
  const std::string folder_;
  const size_t total_;
  ProgressLine progress_;
  const Clock::time_point start_ = Clock::now();
  size_t done_ = 0;
  size_t saved_ = 0;
  size_t copied_ = 0;
  size_t skipped_ = 0;
  uint64_t bytesTransferred_ = 0;
  uint64_t bytesSaved_ = 0;
  uint64_t bytesHeld_ = 0;
  bool stopped_ = false;
  std::string busy_;      // why the camera could not be had: the job ends
  std::string listLost_;  // why the list could not be read again: every later lookup fails
  std::vector<Staged> batch_;
  uint64_t batchBytes_ = 0;
  Clock::time_point batchStart_{};
  std::vector<Failure> failures_;
};

void ImportJob::Import(const PictureEntry& picture) {
  ShowProgress(picture.name);
  std::optional<std::string> download = Download(picture);
  ++done_;
  if (download) {
    std::error_code code;
    const uint64_t size = fs::file_size(*download, code);
    if (code) {
      Fail(picture, "the downloaded file is gone");
    } else {
      bytesTransferred_ += size;
      // A Ctrl+C during the transfer still lets this picture be saved: it is complete.
      Place(picture, *download, size);
    }
  }
  if (batch_.size() >= kBatchPictures || batchBytes_ >= kBatchBytes ||
      (!batch_.empty() && Clock::now() - batchStart_ >= kBatchAge)) {
    Flush();
  }
  if (bytesHeld_ >= kHeldBytesBeforeRefresh) {
    std::string error;
    if (!session_.Refresh(error)) listLost_ = error;
    bytesHeld_ = 0;
  }
}

std::optional<std::string> ImportJob::Download(const PictureEntry& picture) {
  if (!listLost_.empty()) {
    Fail(picture, listLost_);
    return std::nullopt;
  }
  CameraTurn turn = session_.TakeTurn();
  if (!turn) {
    busy_ = turn.error();
    return std::nullopt;
  }
  // By identifier, not position: the list may have been read again since, and then an
  // identifier may have gone to another picture.
  AccountItem* item = session_.account().FindItem(picture.id.c_str());
  const std::string name =
      item == nullptr
          ? std::string()
          : ReadHostText([&](char* buffer, int size) { return item->GetName(buffer, size); });
  if (item == nullptr || name != picture.name) {
    Fail(picture, "no longer on the camera");
    return std::nullopt;
  }
  int result = -1;
  int word = 0;
  // A repeated call for a longer buffer gets the same file without a second transfer.
  const std::string path = ReadHostText(
      [&](char* buffer, int size) { result = item->GetImageFile(buffer, size, 1, &word, 0, 0); });
  if (result != 0 || path.empty()) {
    Fail(picture, "the transfer failed");
    return std::nullopt;
  }
  return path;
}

std::optional<int> ImportJob::ChooseName(const PictureEntry& picture, const std::string& content,
                                         uint64_t size, int attempt, bool& alreadyThere) const {
  alreadyThere = false;
  for (; attempt < kMaxNameAttempts; ++attempt) {
    const std::string path = PathOf(picture, attempt);
    std::error_code code;
    const fs::file_status existing = fs::symlink_status(path, code);
    if (!fs::exists(existing)) return attempt;
    // The same bytes under that name: imported before. Anything else is the user's, or another
    // picture's, and stays; this picture goes under another name.
    if (fs::is_regular_file(existing) && fs::file_size(path, code) == size && !code &&
        SameContent(content, path)) {
      alreadyThere = true;
      return attempt;
    }
  }
  return std::nullopt;
}

void ImportJob::Place(const PictureEntry& picture, const std::string& download, uint64_t size) {
  bool alreadyThere = false;
  const std::optional<int> attempt = ChooseName(picture, download, size, 0, alreadyThere);
  if (!attempt) {
    bytesHeld_ += size;
    Fail(picture, "no free file name");
    return;
  }
  if (alreadyThere) {
    bytesHeld_ += size;
    ++skipped_;
    return;
  }
  const std::string staged = run_.NewPath(".part");
  SaveOutcome outcome = StageFile(download, staged);
  if (outcome.result != SaveResult::kSaved) {
    bytesHeld_ += size;
    Fail(picture, outcome.error);
    return;
  }
  if (!outcome.linked) bytesHeld_ += size;
  if (batch_.empty()) batchStart_ = Clock::now();
  batch_.push_back({picture, staged, *attempt, size, outcome.linked});
  batchBytes_ += size;
}

void ImportJob::Flush() {
  if (batch_.empty()) return;
  std::vector<Staged> batch = std::move(batch_);
  batch_.clear();
  batchBytes_ = 0;
  // The data first, then the names: a name never shows a file whose bytes are not on disk.
  std::vector<std::string> paths;
  for (const Staged& staged : batch) paths.push_back(staged.path);
  std::string error;
  if (!FlushFiles(folder_, paths, error)) {
    for (const Staged& staged : batch) Fail(staged.picture, error);
    return;
  }
  std::vector<const Staged*> placed;
  for (const Staged& staged : batch) {
    int attempt = staged.nameAttempt;
    for (;;) {
      const SaveResult result = CommitFile(staged.path, PathOf(staged.picture, attempt), error);
      if (result == SaveResult::kSaved) {
        placed.push_back(&staged);
        break;
      }
      if (result == SaveResult::kFailed) {
        Fail(staged.picture, error);
        break;
      }
      // Something appeared under the name since the picture was staged: look at it.
      bool alreadyThere = false;
      const std::optional<int> next =
          ChooseName(staged.picture, staged.path, staged.size, attempt + 1, alreadyThere);
      if (!next) {
        Fail(staged.picture, "no free file name");
        break;
      }
      if (alreadyThere) {
        ++skipped_;
        break;
      }
      attempt = *next;
    }
  }
  if (!placed.empty() && !FlushFolderEntries(folder_, error)) {
    for (const Staged* staged : placed) Fail(staged->picture, error);
    return;
  }
  for (const Staged* staged : placed) {
    ++saved_;
    copied_ += staged->linked ? 0 : 1;
    bytesSaved_ += staged->size;
  }
}

void ImportJob::ShowProgress(const std::string& current) {
  if (!progress_.shown()) return;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  std::string line = "[" + std::to_string(done_ + 1) + "/" + std::to_string(total_) + "] " +
                     FormatBytes(static_cast<double>(bytesTransferred_));
  if (elapsed > 0 && done_ > 0) {
    line += "  " + FormatBytes(static_cast<double>(bytesTransferred_) / elapsed) + "/s";
    line += "  " + FormatDuration(elapsed / done_ * (total_ - done_)) + " left";
  }
  line += "  " + Printable(current);
  progress_.Show(line, done_ + 1 == total_);
}

int ImportJob::Finish() {
  Flush();
  progress_.Clear();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  for (const Failure& failure : failures_) {
    Complain("failed: " + failure.picture + ": " + failure.reason);
  }
  if (!busy_.empty()) Complain(busy_);
  if (stopped_) {
    Complain("interrupted after saving " + std::to_string(saved_) + " of " +
             std::to_string(total_) + " pictures");
  }
  std::string copies;
  if (copied_ > 0) copies = ", " + std::to_string(copied_) + " copied: no hard links here";
  std::printf(
      "imported %zu %s (%s, %s%s) into %s; %zu already there; %zu failed\n", saved_,
      saved_ == 1 ? "picture" : "pictures", FormatBytes(static_cast<double>(bytesSaved_)).c_str(),
      FormatDuration(elapsed).c_str(), copies.c_str(), folder_.c_str(), skipped_, failures_.size());
  std::fflush(stdout);
  return failures_.empty() && !stopped() ? kExitDone : kExitFailed;
}

}  // namespace

int RunImport(const CameraChoice& choice, const std::string& outFolder,
              const std::vector<std::string>& ids) {
  if (!PrepareOutputFolder(outFolder)) return kExitFailed;
  const std::string folder = fs::absolute(outFolder).lexically_normal().string();
  InstallInterruptHandler();
  // Declared before the camera, so that it goes after it: the plug-in's downloads are in it.
  std::unique_ptr<RunFolder> run = PrepareRunFolder(folder);
  if (!run) return kExitFailed;
  // The simulated camera keeps its session file, which every process serving a card shares, in
  // the temporary folder; it stays in the user's, not this run's.
  const std::string sessionFile = SimulatedCameraSessionFile();
  if (!sessionFile.empty() && !platform::GetEnvironmentVariable(kSimcamSessionVariable)) {
    SetEnvironment(kSimcamSessionVariable, sessionFile);
  }
  // The plug-in downloads where the pictures go, so that they can be linked into place.
  SetEnvironment("TMP", run->path());

  int exitCode = kExitDone;
  std::unique_ptr<CameraSession> session = OpenCamera(choice, exitCode);
  if (!session) return exitCode;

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

  ImportJob job(*session, *run, folder, selected.size());
  for (const PictureEntry& picture : selected) {
    if (InterruptRequested() || job.stopped()) break;
    job.Import(picture);
  }
  if (InterruptRequested()) job.Stop();
  int result = job.Finish();
  return unknown ? kExitFailed : result;
}

}  // namespace host
