// The gallery's import of chosen pictures into one folder, a picture at a time so that the page
// can show each one saved and stop between any two. Each picture's bytes are written once: the
// plug-in downloads into a run folder inside the output folder and the download is linked into
// place, flushed before it counts as saved; nothing ever replaces a file.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "host/camera_session.h"
#include "host/host_os.h"
#include "host/picture_list.h"

namespace host {

struct PictureImport {
  enum class Result { kSaved, kAlreadyThere, kFailed };
  Result result = Result::kFailed;
  std::string path;  // where the picture is, when saved or already there
  uint64_t bytes = 0;
  std::string error;        // why it failed
  bool cameraBusy = false;  // the camera could not be had: later pictures would fail alike
};

class GalleryImport {
public:
  explicit GalleryImport(std::string folder);
  ~GalleryImport();
  GalleryImport(const GalleryImport&) = delete;
  GalleryImport& operator=(const GalleryImport&) = delete;

  const std::string& folder() const { return folder_; }
  // Makes the folder and this run's own folder in it; false, with error set, when it cannot.
  // Called before each job: the folder may have been removed since.
  bool Prepare(std::string& error);
  // On the camera's thread, after Prepare.
  PictureImport Import(CameraSession& session, const PictureEntry& picture);
  // Whether the picture is in the folder already: imported in this run, or a file under its name.
  bool Imported(const PictureEntry& picture) const;

private:
  std::string folder_;
  std::unique_ptr<RunFolder> run_;
  std::set<std::string> importedIds_;
};

}  // namespace host
