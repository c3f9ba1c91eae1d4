/*
 * Runs the gallery's import jobs in two steps. Prepare makes the target folder and a run folder
 * inside it, and a second run folder under the user's temporary directory when the first fails the
 * privacy check. Import then passes them to ImportPictures with TMP pointed at the download
 * folder. The run folders stay from job to job while they exist on disk. Import dereferences run_,
 * so it needs a Prepare that returned true.
 */
#include "host/gallery/gallery_import.h"

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/environment.h"
#include "platform/temp_directory.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// The plug-in downloads into the folder TMP names when it downloads; this points it at the run
// folder for one call, and back at the user's after, so that viewing a picture downloads there.
class TemporaryFolderChoice {
public:
  explicit TemporaryFolderChoice(const std::string& folder)
      : previous_(platform::GetEnvironmentVariable("TMP")) {
    // previous_ is already filled by the initialiser list, so it holds the value from before this
    // change.
    SetEnvironment("TMP", folder);
  }
  ~TemporaryFolderChoice() { SetEnvironment("TMP", previous_.value_or("")); }
  TemporaryFolderChoice(const TemporaryFolderChoice&) = delete;
  TemporaryFolderChoice& operator=(const TemporaryFolderChoice&) = delete;

private:
  std::optional<std::string> previous_;
};

}  // namespace

GalleryImport::GalleryImport(std::string folder, ImportLayout layout,
                             std::unique_ptr<ImportHistory> history)
    : folder_(std::move(folder)), layout_(std::move(layout)), history_(std::move(history)) {}
GalleryImport::~GalleryImport() = default;

bool GalleryImport::Prepare(std::string& error) {
  manifest_ = std::make_unique<ChecksumManifest>(folder_, std::chrono::system_clock::now());
  std::error_code code;
  fs::create_directories(folder_, code);
  if (code || !fs::is_directory(folder_, code)) {
    error = "cannot make the folder " + folder_ +
            (code ? ": " + code.message() : ": something else has that name");
    return false;
  }
  // A null downloads_ passes here: it means run_ itself takes the downloads.
  if (run_ && fs::is_directory(run_->path(), code) &&
      (!downloads_ || fs::is_directory(downloads_->path(), code))) {
    return true;
  }
  // One missing folder drops both, since whether downloads_ is needed is decided anew for the new
  // run_.
  downloads_.reset();
  run_.reset();
  RemoveDeadRunFolders(folder_);
  run_ = RunFolder::Create(folder_, error);
  if (!run_) {
    error = "the temporary folder cannot be made in " + folder_ + ": " + error;
    return false;
  }
  if (!CheckFolderWritable(run_->path(), error)) {
    error = "the folder " + folder_ + " cannot be written: " + error;
    // Left set, a folder that failed the check would pass the reuse test above on the next call.
    run_.reset();
    return false;
  }
  if (!KeepsFolderPrivate(run_->path())) {
    const std::string temporary = platform::UserTempDirectory();
    RemoveDeadRunFolders(temporary);
    downloads_ = RunFolder::Create(temporary, error);
    if (!downloads_) {
      error = "the temporary folder cannot be made in " + temporary + ": " + error;
      // With run_ kept and downloads_ null, the next Prepare would return true and Import would
      // download into the folder that is not private.
      run_.reset();
      return false;
    }
  }
  return true;
}

ImportSummary GalleryImport::Import(CameraSession& session, const std::vector<std::string>& ids,
                                    const PictureCallback& onPicture) {
  ImportOptions options;
  options.outFolder = folder_;
  options.layout = layout_;
  options.runFolder = run_.get();
  options.manifest = manifest_.get();
  TemporaryFolderChoice temporary((downloads_ ? downloads_ : run_)->path());
  return ImportPictures(session, ids, options, *history_, onPicture);
}

}  // namespace host
