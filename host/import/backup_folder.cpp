#include "host/import/backup_folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "host/import/content_hash.h"
#include "host/import/import_destination.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// The room a picture needs when none has come yet to tell.
constexpr uint64_t kPictureRoomBytes = 1u << 20;

bool ReadsBackAs(const std::string& path, const std::string& sha256, uint64_t size) {
  const std::optional<FileDigest> read = DigestFile(path);
  return read && read->sha256 == sha256 && read->size == size;
}

// Whether inner is outer or inside it: by name, and by identity where outer exists, so that a
// link or a second mount does not hide it.
fs::path Normal(const std::string& path) {
  fs::path normal = fs::path(path).lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

bool Holds(const std::string& outer, const std::string& inner) {
  const fs::path relative = Normal(inner).lexically_relative(Normal(outer));
  if (!relative.empty() && *relative.begin() != "..") return true;
  return CardFolder(outer).Holds(inner);
}

}  // namespace

BackupFolder::BackupFolder(std::string root, std::chrono::system_clock::time_point started)
    : root_(std::move(root)), manifest_(root_, started) {}

bool BackupFolder::Open() {
  if (run_) return true;
  std::error_code code;
  fs::create_directories(root_, code);
  if (code) {
    Stop("cannot make it: " + code.message());
    return false;
  }
  RemoveDeadRunFolders(root_);
  std::string error;
  run_ = RunFolder::Create(root_, error);
  if (!run_) {
    Stop("the temporary folder cannot be made: " + error);
    return false;
  }
  return true;
}

void BackupFolder::Stop(const std::string& cause) {
  if (!failure_.empty()) return;
  std::error_code code;
  if (!fs::is_directory(root_, code)) {
    failure_ = "the backup folder " + root_ + " is gone (" + cause + ")";
  } else if (const std::optional<WriteProblem> problem =
                 CheckFolderTakes(root_, std::max(largestPicture_, kPictureRoomBytes))) {
    failure_ = problem->noSpace
                   ? "no space left on the backup folder " + root_ + " (" + problem->cause + ")"
                   : "cannot write into the backup folder " + root_ + ": " + problem->cause;
  } else {
    failure_ = "the backup folder " + root_ + " failed: " + cause;
  }
  // Its half-made copies go now: on a full disk they hold the room others need.
  run_.reset();
}

void BackupFolder::Stage(const std::vector<Picture>& pictures) {
  for (const StagedCopy& left : staged_) {
    std::error_code ignored;
    if (!left.path.empty()) fs::remove(left.path, ignored);
  }
  staged_.assign(pictures.size(), {});
  stagingStopped_.clear();
  if (!failure_.empty() || pictures.empty() || !Open()) return;
  // A drive pulled out since the last batch takes its folders with it; one made again under the
  // same name later is not that drive. Either way the run's own folder in it is gone.
  std::error_code gone;
  if (!fs::is_directory(run_->path(), gone)) {
    Stop("camhost's own folder in it, " + run_->path() + ", is gone");
    return;
  }
  for (size_t i = 0; i < pictures.size(); ++i) {
    const Picture& picture = pictures[i];
    StagedCopy& copy = staged_[i];
    copy.sha256 = picture.sha256;
    copy.size = picture.size;
    if (!stagingStopped_.empty()) {
      copy.reached = false;
      continue;
    }
    largestPicture_ = std::max(largestPicture_, picture.size);
    const std::string path = run_->NewPath(".part");
    const SaveOutcome outcome = StageCopy(picture.source, path);
    if (outcome.result != SaveResult::kSaved) {
      // A full or read-only folder takes no more; what came before is still made durable.
      stagingStopped_ = outcome.error;
      copy.reached = false;
      continue;
    }
    // Compared with the source, whose bytes are those the camera sent: cheaper than a digest.
    std::error_code code;
    if (fs::file_size(path, code) != picture.size || code || !SameBytes(path, picture.source)) {
      copy.problem = "the copy in " + root_ + " differs from what the camera sent";
      fs::remove(path, code);
      continue;
    }
    // File managers sort by this: the output folder's copy has the picture's own date.
    const fs::file_time_type time = fs::last_write_time(picture.source, code);
    if (!code) fs::last_write_time(path, time, code);  // only less well sorted without
    copy.path = path;
  }
}

BackupFolder::Saved BackupFolder::Commit(const std::vector<Placed>& placed, bool readBackSaved) {
  Saved saved;
  saved.problems.assign(placed.size(), {});
  const auto stopped = [&] {
    std::fill(saved.problems.begin(), saved.problems.end(), failure_);
    return saved;
  };
  if (!failure_.empty() || placed.empty() || !run_) return stopped();

  std::vector<std::string> finals(placed.size());
  std::vector<bool> commit(placed.size(), false);
  std::vector<std::string> flushed;
  std::set<std::string> folders;  // whose entries change: each copy's, and each made one's parent
  for (size_t i = 0; i < placed.size(); ++i) {
    StagedCopy& copy = staged_.at(placed[i].staged);
    if (!copy.reached) continue;  // said once the folder is stopped
    if (!copy.problem.empty()) {
      saved.problems[i] = copy.problem;
      continue;
    }
    const fs::path final = (fs::path(root_) / placed[i].relative).lexically_normal();
    finals[i] = final.string();
    std::error_code code;
    std::vector<std::string> made;
    for (fs::path folder = final.parent_path();
         folder != fs::path(root_) && !fs::exists(folder, code); folder = folder.parent_path()) {
      made.push_back(folder.parent_path().string());
    }
    fs::create_directories(final.parent_path(), code);
    if (code) {
      Stop("cannot make the folder " + final.parent_path().string() + ": " + code.message());
      return stopped();
    }
    folders.insert(made.begin(), made.end());
    folders.insert(final.parent_path().string());
    const fs::file_status existing = fs::symlink_status(final, code);
    if (fs::exists(existing)) {
      // A copy from an earlier import is this picture; anything else under its name is not, and
      // stays: this folder's layout mirrors the output folder's, so it has no other name to take.
      if (!fs::is_regular_file(existing) || !ReadsBackAs(finals[i], copy.sha256, copy.size)) {
        saved.problems[i] = "another file is already under " + finals[i];
      } else {
        flushed.push_back(finals[i]);
      }
      continue;
    }
    commit[i] = true;
    flushed.push_back(copy.path);
  }

  // The data first, then the names: a name never shows a file whose bytes are not on disk.
  std::string error;
  if (!flushed.empty() && !FlushFiles(root_, flushed, error)) {
    Stop(error);
    return stopped();
  }
  for (size_t i = 0; i < placed.size(); ++i) {
    if (!commit[i]) continue;
    StagedCopy& copy = staged_[placed[i].staged];
    const SaveResult result = CommitFile(copy.path, finals[i], error);
    if (result == SaveResult::kFailed) {
      Stop(error);
      return stopped();
    }
    if (result == SaveResult::kSaved) copy.path.clear();
    // Something came under the name since it was looked at: this picture only if its bytes.
    if (result == SaveResult::kNameTaken && !ReadsBackAs(finals[i], copy.sha256, copy.size)) {
      saved.problems[i] = "another file is already under " + finals[i];
    }
  }
  for (const std::string& folder : folders) {
    if (!FlushFolderEntries(folder, error)) {
      Stop(error);
      return stopped();
    }
  }
  if (!stagingStopped_.empty()) Stop(stagingStopped_);

  std::vector<ChecksumManifest::Entry> entries;
  for (size_t i = 0; i < placed.size(); ++i) {
    const StagedCopy& copy = staged_[placed[i].staged];
    if (!copy.reached) {
      saved.problems[i] = failure_;
      continue;
    }
    if (!saved.problems[i].empty()) continue;
    // What stays once the camera's copy is gone is read under the name it stays under.
    if (readBackSaved && !ReadsBackAs(finals[i], copy.sha256, copy.size)) {
      saved.problems[i] = "the copy in " + root_ + " differs from what the camera sent";
      continue;
    }
    entries.push_back({copy.sha256, finals[i]});
  }
  if (!entries.empty() && !manifest_.Append(entries, error)) {
    saved.manifestError = "the checksums in the backup folder " + root_ +
                          " cannot be written: " + error + "; the copies are kept";
  }
  return saved;
}

std::string BackupPlaceProblem(const std::string& out, const std::vector<std::string>& taken,
                               const std::string& folder) {
  const bool inOut = Holds(out, folder);
  const bool holdsOut = Holds(folder, out);
  if (inOut && holdsOut) return "the backup folder " + folder + " is the output folder";
  if (inOut) return "the backup folder " + folder + " is inside the output folder " + out;
  if (holdsOut) return "the backup folder " + folder + " holds the output folder " + out;
  for (const std::string& other : taken) {
    const bool inOther = Holds(other, folder);
    const bool holdsOther = Holds(folder, other);
    if (inOther && holdsOther) return "the backup folder " + folder + " is given twice";
    if (inOther) return "the backup folder " + folder + " is inside the backup folder " + other;
    if (holdsOther) return "the backup folder " + folder + " holds the backup folder " + other;
  }
  return {};
}

}  // namespace host
