/*
 * Takes one picture at a time from the camera into the output folder, giving a file its final name
 * only after its bytes are flushed. Prepare must succeed first: it makes the run folder that
 * Import downloads and stages in. Import then finds the picture on the camera, downloads it,
 * stages and flushes the copy, and commits it under the first name that is free, unless a name on
 * the way already holds the same bytes. importedIds_ remembers what was saved or found there, and
 * Imported looks in it first.
 */
#include "host/gallery_import.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "host/commands.h"
#include "host/file_names.h"
#include "platform/environment.h"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxNameAttempts = 100;
constexpr size_t kCompareChunkBytes = 1u << 20;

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
    // Files of 1 MiB and 10 bytes match in a full first round, then both come up 10 bytes long and
    // at their end in the second, which gives true.
    if (a.gcount() == 0 || !a || !b) return a.eof() == b.eof();
  }
}

// The plug-in downloads into the folder TMP names when it downloads; this points it at the run
// folder for one download, and back at the user's after.
class TemporaryFolderChoice {
public:
  explicit TemporaryFolderChoice(const std::string& folder)
      : previous_(platform::GetEnvironmentVariable("TMP")) {
    SetEnvironment("TMP", folder);
  }
  ~TemporaryFolderChoice() { SetEnvironment("TMP", previous_.value_or("")); }
  TemporaryFolderChoice(const TemporaryFolderChoice&) = delete;
  TemporaryFolderChoice& operator=(const TemporaryFolderChoice&) = delete;

private:
  std::optional<std::string> previous_;
};

std::string PathOf(const std::string& folder, const PictureEntry& picture, int attempt) {
  return (fs::path(folder) / (attempt == 0
                                  ? picture.fileName
                                  : AlternativeName(picture.fileName, picture.id, attempt)))
      .string();
}

}  // namespace

GalleryImport::GalleryImport(std::string folder) : folder_(std::move(folder)) {}
GalleryImport::~GalleryImport() = default;

bool GalleryImport::Prepare(std::string& error) {
  std::error_code code;
  fs::create_directories(folder_, code);
  if (code || !fs::is_directory(folder_, code)) {
    error = "cannot make the folder " + folder_ +
            (code ? ": " + code.message() : ": something else has that name");
    return false;
  }
  // A run folder that still exists serves the next job too; one removed since is let go and made
  // anew.
  if (run_ && fs::is_directory(run_->path(), code)) return true;
  run_.reset();
  RemoveDeadRunFolders(folder_);
  run_ = RunFolder::Create(folder_, error);
  if (!run_) {
    error = "the temporary folder cannot be made in " + folder_ + ": " + error;
    return false;
  }
  if (!CheckFolderWritable(run_->path(), error)) {
    error = "the folder " + folder_ + " cannot be written: " + error;
    // Dropped so that Import refuses to run rather than use a folder that failed the check.
    run_.reset();
    return false;
  }
  return true;
}

bool GalleryImport::Imported(const PictureEntry& picture) const {
  if (importedIds_.contains(picture.id)) return true;
  std::error_code code;
  // Looks at the picture's own name alone, without comparing bytes; a picture saved under an
  // alternative name is known through importedIds_.
  return fs::is_regular_file(PathOf(folder_, picture, 0), code);
}

PictureImport GalleryImport::Import(CameraSession& session, const PictureEntry& picture) {
  PictureImport outcome;
  if (!run_) {
    outcome.error = "the folder is not ready";
    return outcome;
  }
  std::string download;
  {
    // The turn lives only to the end of this block, so that staging and flushing run without it.
    CameraTurn turn = session.TakeTurn();
    if (!turn) {
      outcome.error = turn.error();
      outcome.cameraBusy = true;
      return outcome;
    }
    // The identifier alone is not enough: the name must match too, or the picture counts as gone.
    AccountItem* item = session.account().FindItem(picture.id.c_str());
    if (item == nullptr || ReadHostText([&](char* buffer, int size) {
                             return item->GetName(buffer, size);
                           }) != picture.name) {
      outcome.error = "no longer on the camera";
      return outcome;
    }
    // Declared after turn and so destroyed before it: TMP is set back while the turn is still
    // held.
    TemporaryFolderChoice temporary(run_->path());
    int result = -1;
    int word = 0;
    download = ReadHostText(
        [&](char* buffer, int size) { result = item->GetImageFile(buffer, size, 1, &word, 0, 0); });
    if (result != 0 || download.empty()) {
      outcome.error = "the transfer failed";
      return outcome;
    }
  }
  std::error_code code;
  outcome.bytes = fs::file_size(download, code);
  if (code) {
    outcome.error = "the downloaded file is gone";
    return outcome;
  }
  const std::string staged = run_->NewPath(".part");
  SaveOutcome stagedOutcome = StageFile(download, staged);
  if (stagedOutcome.result != SaveResult::kSaved) {
    outcome.error = stagedOutcome.error;
    return outcome;
  }
  std::string error;
  // The bytes are flushed under the staged name, before CommitFile below can show them under the
  // final one.
  if (!FlushFiles(folder_, {staged}, error)) {
    fs::remove(staged, code);
    outcome.error = error;
    return outcome;
  }
  // If the picture's own name holds other bytes, attempt 1 tries an alternative, and so on to
  // attempt 99; after that the import fails.
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    const std::string path = PathOf(folder_, picture, attempt);
    const SaveResult result = CommitFile(staged, path, error);
    if (result == SaveResult::kSaved) {
      // Until the new name is flushed as well, the result stays kFailed and importedIds_ does not
      // learn of the picture.
      if (!FlushFolderEntries(folder_, error)) {
        outcome.error = error;
        return outcome;
      }
      outcome.result = PictureImport::Result::kSaved;
      outcome.path = path;
      importedIds_.insert(picture.id);
      return outcome;
    }
    if (result == SaveResult::kFailed) {
      fs::remove(staged, code);
      outcome.error = error;
      return outcome;
    }
    // Taken: the same bytes mean imported before; anything else stays, and this picture goes
    // under another name.
    if (fs::is_regular_file(fs::symlink_status(path, code)) &&
        fs::file_size(path, code) == outcome.bytes && !code && SameContent(staged, path)) {
      fs::remove(staged, code);
      outcome.result = PictureImport::Result::kAlreadyThere;
      outcome.path = path;
      importedIds_.insert(picture.id);
      return outcome;
    }
  }
  fs::remove(staged, code);
  outcome.error = "no free file name";
  return outcome;
}

}  // namespace host
