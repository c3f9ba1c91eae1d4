// Everything the gallery asks of the camera, done on the camera worker's thread: reading the list
// and checking its marks against the import history, the thumbnails and pictures the page shows,
// imports a few dozen pictures a task, and deletions. What the plug-in holds for all of it is
// bounded by camhost's one rule (HeldBytes): past it the list is read again.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/gallery/camera_listing.h"
#include "host/gallery/camera_worker.h"
#include "host/gallery/gallery_import.h"
#include "host/gallery/import_progress.h"
#include "host/gallery/thumbnail_cache.h"
#include "host/session/camera_session.h"
#include "host/session/held_bytes.h"

namespace host {

// What the camera's thread answers a request: a body, or why there is none and which status
// says so.
struct CameraAnswer {
  int status = 200;
  std::string bytes;  // with 200
  std::string error;  // otherwise
  nlohmann::json body;
};

class GalleryCamera {
public:
  // How long the camera must have been left alone before its list is read again to see whether
  // it changed. Each such reading reads the whole list (the plug-in has no cheaper way to learn
  // of new pictures), so it grows with the card; the marks of the pictures already listed are
  // not looked up again.
  static constexpr auto kWatchInterval = std::chrono::seconds(1);

  // Imports go into folder as layout says, known pictures as history says; the list is read again
  // once the plug-in holds heldBytesBeforeRefresh for the gallery.
  GalleryCamera(std::unique_ptr<CameraSession> session, const std::string& folder,
                const ImportLayout& layout, std::unique_ptr<ImportHistory> history,
                CameraListing& listing, ThumbnailCache& thumbnails, ImportProgress& progress,
                uint64_t heldBytesBeforeRefresh = kHeldBytesBeforeRefresh);
  // Lets the task under way end first, then closes the camera.
  ~GalleryCamera();
  GalleryCamera(const GalleryCamera&) = delete;
  GalleryCamera& operator=(const GalleryCamera&) = delete;

  // The camera by its model, as the page's header names it.
  const std::string& cameraName() const { return cameraName_; }
  const std::string& folder() const { return importer_.folder(); }

  // The list read (again, with again) into the listing; false, with error set, when the camera's
  // list could not be read.
  bool ReadList(bool again, std::string& error);
  CameraAnswer Thumbnail(const PictureEntry& picture);  // PNG bytes
  CameraAnswer Image(const PictureEntry& picture);      // the picture's own bytes
  // Imports the chosen pictures in tasks of their own, the progress published as they go.
  void StartImport(std::vector<PictureEntry> chosen);
  // Deletes the chosen pictures and has the list read again to tell which went: the body names
  // them (and the unknown identifiers asked for).
  CameraAnswer Delete(const std::vector<PictureEntry>& chosen, const nlohmann::json& unknown);
  // Whether the card can be formatted (card_verification.h), as camhost verify says: the body
  // holds the verdict and its counts.
  CameraAnswer Verify();
  // From now on, no new mark check and no further import call; the one under way ends.
  void Stop() { stopping_ = true; }

private:
  // With keepChecked, for a reading only to let the plug-in's copies go: the marks already checked
  // stay with the pictures still of the same identifier and name.
  // With onlyIfChanged, a reading that shows what the listing shows already changes nothing: no
  // new version, no mark looked up.
  bool ReadListNow(CameraSession& session, bool again, std::string& error, bool keepChecked = false,
                   bool onlyIfChanged = false);
  // While nothing else is asked: the camera's list read again, and installed when it changed (a
  // picture just taken, one deleted on the camera, the card taken out or back).
  void Watch(CameraSession& session);
  // Checks the next marks of that reading against the card's thumbnails, and queues the rest.
  void CheckMarks(CameraSession& session, uint64_t version);
  // Past camhost's rule for what the plug-in holds, the list is read again to let it go.
  void LetGoIfDue(CameraSession& session);
  CameraAnswer FetchThumbnail(CameraSession& session, const PictureEntry& picture);
  CameraAnswer FetchImage(CameraSession& session, const PictureEntry& picture);
  void ImportNext(CameraSession& session, std::vector<PictureEntry> chosen, size_t next);

  const std::string cameraName_;
  CameraListing& listing_;
  ThumbnailCache& thumbnails_;
  ImportProgress& progress_;
  GalleryImport importer_;  // the worker's only
  HeldBytes held_;          // the worker's only
  std::atomic<bool> stopping_{false};
  // Last, so that it goes first: its tasks use everything above.
  std::unique_ptr<CameraWorker> worker_;
};

}  // namespace host
