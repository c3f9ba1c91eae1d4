#include "host/gallery/gallery_camera.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <optional>
#include <unordered_map>

#include "host/import/card_verification.h"
#include "host/import/import_job.h"
#include "host/import/picture_recognition.h"
#include "host/session/picture_list.h"
#include "host/session/plugin_thumbnail.h"
#include "host/session/thumbnail_image.h"
#include "host/sheets/png_writer.h"

namespace host {
namespace {

// Pictures an import hands the importer at a time: the camera's other work waits for that many
// at most, and the list read each call costs little beside them.
constexpr size_t kImportCallPictures = 32;
// Pictures whose imported mark one camera task checks: a thumbnail asked for meanwhile waits for
// that many at most.
constexpr size_t kMarkCheckPictures = 64;
constexpr char kStopping[] = "camhost is stopping";

std::string ReadWholeFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "the downloaded picture cannot be read";
    return {};
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) error = "the downloaded picture cannot be read";
  return bytes;
}

CameraAnswer Refusal(int status, std::string error) {
  CameraAnswer answer;
  answer.status = status;
  answer.error = std::move(error);
  return answer;
}

}  // namespace

GalleryCamera::GalleryCamera(std::unique_ptr<CameraSession> session, const std::string& folder,
                             const ImportLayout& layout, std::unique_ptr<ImportHistory> history,
                             CameraListing& listing, ThumbnailCache& thumbnails,
                             ImportProgress& progress, uint64_t heldBytesBeforeRefresh)
    : cameraName_(session->cameraName()),
      listing_(listing),
      thumbnails_(thumbnails),
      progress_(progress),
      importer_(folder, layout, std::move(history)),
      held_(heldBytesBeforeRefresh),
      worker_(std::make_unique<CameraWorker>(std::move(session))) {
  worker_->WhenIdle(kWatchInterval, [this](CameraSession& idle) { Watch(idle); });
}

void GalleryCamera::Watch(CameraSession& session) {
  if (stopping_) return;
  std::string error;
  ReadListNow(session, true, error, /*keepChecked=*/true, /*onlyIfChanged=*/true);
}

GalleryCamera::~GalleryCamera() {
  stopping_ = true;
  // The task under way ends first, with the worker still there for what it asks of it (a reset
  // alone would clear the pointer before the wait); then nothing uses the camera, the list or the
  // importer.
  worker_->Stop();
  worker_.reset();
}

bool GalleryCamera::ReadList(bool again, std::string& error) {
  try {
    return worker_
        ->Submit([this, again, &error](CameraSession& session) {
          return ReadListNow(session, again, error);
        })
        .get();
  } catch (const std::exception&) {
    error = kStopping;
    return false;
  }
}

bool GalleryCamera::ReadListNow(CameraSession& session, bool again, std::string& error,
                                bool keepChecked, bool onlyIfChanged) {
  const bool refreshed = !again || session.Refresh(error);
  std::vector<PictureEntry> read;
  {
    // A list that could not be read again is shown as the plug-in has it now: empty when the
    // camera or card is gone, never the pictures of before.
    CameraTurn turn = session.TakeTurn();
    if (!turn) {
      if (refreshed) error = turn.error();
      return false;
    }
    read = ReadPictures(session.account());
  }
  if (onlyIfChanged && listing_.Shows(read, refreshed ? std::string() : error)) {
    held_.Released();
    return refreshed;
  }
  std::vector<Mark> marks(read.size(), Mark::kNew);
  bool toCheck = false;
  for (size_t i = 0; i < read.size(); ++i) {
    // The cheap half of the importer's rule for every picture; the thumbnail, for the few it
    // leaves, comes in tasks of their own.
    if (MayHaveImportedBefore(importer_.history(), read[i])) {
      marks[i] = Mark::kUnchecked;
      toCheck = true;
    }
  }
  held_.Released();
  std::string problem = refreshed ? std::string() : error;
  // A reading the user causes checks every mark again, since the card may have been changed.
  const uint64_t version =
      keepChecked
          ? listing_.ReplaceKeepingChecked(std::move(read), std::move(marks), std::move(problem))
          : listing_.Replace(std::move(read), std::move(marks), std::move(problem));
  // The same identifier may name another picture now.
  thumbnails_.NewReading(version);
  progress_.ListChanged(version);
  if (toCheck) {
    worker_->Submit([this, version](CameraSession& later) { CheckMarks(later, version); });
  }
  return refreshed;
}

void GalleryCamera::CheckMarks(CameraSession& session, uint64_t version) {
  if (stopping_) return;
  const std::vector<ListedPicture> next = listing_.Unchecked(version, kMarkCheckPictures);
  if (next.empty()) return;
  std::vector<Mark> checked;
  {
    CameraTurn turn = session.TakeTurn();
    if (!turn) {
      // Tried again behind the work already asked for; the marks stay unchecked meanwhile.
      worker_->Submit([this, version](CameraSession& later) { CheckMarks(later, version); });
      return;
    }
    for (const auto& [position, picture] : next) {
      AccountItem* item = StillOnCamera(session.account(), picture);
      const bool known = item != nullptr && RecognisedBefore(importer_.history(), *item, picture,
                                                             ThumbnailDigest(*item, &held_),
                                                             session.description(), &held_);
      checked.push_back(known ? Mark::kImported : Mark::kNew);
    }
  }
  listing_.SetChecked(version, next, checked);
  LetGoIfDue(session);
  worker_->Submit([this, version](CameraSession& later) { CheckMarks(later, version); });
}

void GalleryCamera::LetGoIfDue(CameraSession& session) {
  if (!held_.RefreshDue()) return;
  std::string error;
  // Only to let the plug-in's copies go; a failure shows at the next request that needs it. The
  // marks checked so far stay, so that the checking of a large card comes to an end.
  ReadListNow(session, true, error, true);
}

CameraAnswer GalleryCamera::Thumbnail(const PictureEntry& picture) {
  try {
    return worker_
        ->Submit(
            [this, picture](CameraSession& session) { return FetchThumbnail(session, picture); })
        .get();
  } catch (const std::exception&) {
    return Refusal(503, kStopping);
  }
}

CameraAnswer GalleryCamera::Image(const PictureEntry& picture) {
  try {
    return worker_
        ->Submit([this, picture](CameraSession& session) { return FetchImage(session, picture); })
        .get();
  } catch (const std::exception&) {
    return Refusal(503, kStopping);
  }
}

CameraAnswer GalleryCamera::FetchThumbnail(CameraSession& session, const PictureEntry& picture) {
  std::optional<RgbImage> image;
  {
    CameraTurn turn = session.TakeTurn();
    if (!turn) return Refusal(503, turn.error());
    AccountItem* item = StillOnCamera(session.account(), picture);
    if (item == nullptr) return Refusal(404, "no longer on the camera: " + Printable(picture.name));
    const PluginThumbnail thumbnail = ReadThumbnail(*item);
    if (!thumbnail.given) return Refusal(502, thumbnail.error + " for " + Printable(picture.name));
    if (thumbnail.block == nullptr) return Refusal(502, thumbnail.error);
    image = DecodePackedDib(thumbnail.block);
  }
  held_.Add(kThumbnailBytes);
  LetGoIfDue(session);
  std::string error;
  std::vector<uint8_t> png = EncodePng(*image, error);
  if (png.empty()) return Refusal(500, error);
  CameraAnswer answer;
  answer.bytes.assign(png.begin(), png.end());
  return answer;
}

CameraAnswer GalleryCamera::FetchImage(CameraSession& session, const PictureEntry& picture) {
  std::string path;
  {
    CameraTurn turn = session.TakeTurn();
    if (!turn) return Refusal(503, turn.error());
    AccountItem* item = StillOnCamera(session.account(), picture);
    if (item == nullptr) return Refusal(404, "no longer on the camera: " + Printable(picture.name));
    int result = -1;
    int word = 0;
    path = ReadHostText(
        [&](char* buffer, int size) { result = item->GetImageFile(buffer, size, 1, &word, 0, 0); });
    if (result != 0 || path.empty())
      return Refusal(502, "the transfer of " + Printable(picture.name) + " failed");
  }
  CameraAnswer answer;
  answer.bytes = ReadWholeFile(path, answer.error);
  if (!answer.error.empty()) return Refusal(502, answer.error);
  held_.Add(answer.bytes.size());
  LetGoIfDue(session);
  return answer;
}

void GalleryCamera::StartImport(std::vector<PictureEntry> chosen) {
  // One task a call: a thumbnail asked for meanwhile waits for one call, not the whole job.
  worker_->Submit([this, chosen = std::move(chosen)](CameraSession& session) mutable {
    std::string error;
    if (!importer_.Prepare(error)) {
      progress_.Failed(error);
      return;
    }
    ImportNext(session, std::move(chosen), 0);
  });
}

void GalleryCamera::ImportNext(CameraSession& session, std::vector<PictureEntry> chosen,
                               size_t next) {
  if (progress_.cancelRequested() || stopping_) {
    progress_.Cancelled();
    return;
  }
  const size_t end = std::min(chosen.size(), next + kImportCallPictures);
  std::vector<std::string> ids;
  std::unordered_map<std::string, std::string> names;
  for (size_t i = next; i < end; ++i) {
    ids.push_back(chosen[i].id);
    names.emplace(chosen[i].id, chosen[i].name);
  }
  const ImportSummary summary =
      importer_.Import(session, ids, [this, &names](const PictureProgress& picture) {
        const auto chosen = names.find(picture.id);
        progress_.Note(picture, chosen != names.end() ? chosen->second : std::string());
        if (picture.outcome == PictureOutcome::kSaved ||
            picture.outcome == PictureOutcome::kMoved ||
            picture.outcome == PictureOutcome::kAlreadyThere ||
            picture.outcome == PictureOutcome::kKnown) {
          listing_.MarkImported(picture.id, picture.name);
        }
        return !progress_.cancelRequested() && !stopping_;
      });
  if (!progress_.EndCall(summary, end == chosen.size(), progress_.cancelRequested())) return;
  worker_->Submit([this, chosen = std::move(chosen), end](CameraSession& later) mutable {
    ImportNext(later, std::move(chosen), end);
  });
}

CameraAnswer GalleryCamera::Verify() {
  try {
    return worker_
        ->Submit([this](CameraSession& session) {
          const CardVerification verdict = VerifyCard(
              session, importer_.history(), {},
              [this](const char*, size_t, size_t, const std::string&) { return !stopping_; });
          // The plug-in let its thumbnails go if the list was read again meanwhile.
          held_.Released();
          CameraAnswer answer;
          answer.body = {{"can_format", verdict.CanFormat()},
                         {"summary", verdict.Summary()},
                         {"pictures_total", verdict.pictures.size()},
                         {"checked", verdict.checked},
                         {"copy_lost", verdict.copyLost},
                         {"never_saved", verdict.neverSaved},
                         {"problem", verdict.problem}};
          return answer;
        })
        .get();
  } catch (const std::exception&) {
    return Refusal(503, kStopping);
  }
}

CameraAnswer GalleryCamera::Delete(const std::vector<PictureEntry>& chosen,
                                   const nlohmann::json& unknown) {
  CameraAnswer answer;
  try {
    answer = worker_
                 ->Submit([this, chosen, unknown](CameraSession& session) {
                   {
                     CameraTurn turn = session.TakeTurn();
                     if (!turn) return Refusal(503, turn.error());
                     for (const PictureEntry& picture : chosen) {
                       // Only while the identifier still names the same picture.
                       if (StillOnCamera(session.account(), picture) != nullptr)
                         session.account().DeleteItem(picture.id.c_str());
                     }
                   }
                   // A deletion reports nothing back: only a fresh list shows what is gone.
                   std::string error;
                   if (!ReadListNow(session, true, error)) {
                     return Refusal(503, "deleted, but the list cannot be read again: " + error);
                   }
                   nlohmann::json deleted = nlohmann::json::array();
                   nlohmann::json failed = nlohmann::json::array();
                   for (const PictureEntry& picture : chosen) {
                     if (listing_.Find(picture.id)) {
                       failed.push_back({{"id", picture.id},
                                         {"name", picture.name},
                                         {"reason", "still on the camera"}});
                     } else {
                       deleted.push_back(picture.id);
                     }
                   }
                   CameraAnswer result;
                   result.body = {{"deleted", deleted}, {"failed", failed}, {"unknown", unknown}};
                   return result;
                 })
                 .get();
  } catch (const std::exception&) {
    return Refusal(503, kStopping);
  }
  std::vector<std::string> ids;
  for (const PictureEntry& picture : chosen) ids.push_back(picture.id);
  thumbnails_.Forget(ids);
  return answer;
}

}  // namespace host
