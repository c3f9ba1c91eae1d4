// The gallery's imports: the chosen pictures into one folder through camhost's importer (dated
// folders, the import history), a few dozen pictures a call so that the camera's other work (the
// thumbnails a user scrolls to) waits for one call, not for the whole job.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/import/checksum_manifest.h"
#include "host/import/import_history.h"
#include "host/import/import_job.h"
#include "host/os/host_os.h"
#include "host/session/camera_session.h"

namespace host {

class GalleryImport {
public:
  GalleryImport(std::string folder, ImportLayout layout, std::unique_ptr<ImportHistory> history);
  ~GalleryImport();
  GalleryImport(const GalleryImport&) = delete;
  GalleryImport& operator=(const GalleryImport&) = delete;

  const std::string& folder() const { return folder_; }
  ImportHistory& history() { return *history_; }
  // Makes the folder and this run's own folder in it, where the plug-in downloads so that its
  // files can be linked into place; false, with error set, when it cannot. Called before each job:
  // the folder may have been removed since.
  bool Prepare(std::string& error);
  // On the camera's thread, after Prepare.
  ImportSummary Import(CameraSession& session, const std::vector<std::string>& ids,
                       const PictureCallback& onPicture);

private:
  std::string folder_;
  ImportLayout layout_;
  std::unique_ptr<ImportHistory> history_;
  std::unique_ptr<RunFolder> run_;
  // One manifest of checksums a job, however many calls it takes.
  std::unique_ptr<ChecksumManifest> manifest_;
  // Where the plug-in downloads when run_'s file system cannot keep it private.
  std::unique_ptr<RunFolder> downloads_;
};

}  // namespace host
