#include "host/import/import_job.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <unordered_map>

#include "host/import/content_hash.h"
#include "host/import/exif_date.h"
#include "host/import/import_destination.h"
#include "host/import/skip_reason.h"
#include "host/os/host_os.h"
#include "host/session/file_names.h"
#include "host/session/picture_list.h"
#include "host/session/plugin_thumbnail.h"
#include "host/session/progress.h"
#include "host/session/thumbnail_image.h"
#include "platform/environment.h"
#include "platform/temp_directory.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kMaxNameAttempts = 100;
// A batch is flushed when it has this many pictures, this many bytes, or is this old.
constexpr size_t kBatchPictures = 1024;
constexpr uint64_t kBatchBytes = 256u << 20;
constexpr auto kBatchAge = std::chrono::seconds(2);
// The room a picture needs when none has come yet to tell.
constexpr uint64_t kPictureRoomBytes = 1u << 20;
// A transfer that fails is tried once more (a camera's passing hiccup), then the picture is
// skipped.
constexpr int kTransferAttempts = 2;

// A new picture's thumbnail is recorded only when it spares a later import more than it costs
// now: that import, finding the picture's identifier and name again, knows it by this thumbnail
// without downloading it. A picture no larger than the start of a file the modules read to make
// a thumbnail is downloaded again for about the same cost, and then known by its bytes (its
// thumbnail recorded that time), so it is recorded without one.
constexpr uint64_t kThumbnailWorthBytes = 256u << 10;

bool WorthItsThumbnail(const std::string& download) {
  std::error_code code;
  const uintmax_t size = fs::file_size(download, code);
  return code || size > kThumbnailWorthBytes;
}

// The date's fields read as this machine's local time; nothing when mktime refuses them.
std::optional<std::time_t> LocalSeconds(const PictureDate& date, int yearsOn) {
  std::tm fields{};
  fields.tm_year = date.year + yearsOn - 1900;
  fields.tm_mon = date.month - 1;
  fields.tm_mday = date.day;
  fields.tm_hour = date.hour;
  fields.tm_min = date.minute;
  fields.tm_sec = date.second;
  fields.tm_isdst = -1;  // whatever the zone's rules say for that day
  // A second before 1970 in UTC is -1 too: only an untouched weekday tells a failure from it.
  fields.tm_wday = -1;
  const std::time_t seconds = std::mktime(&fields);
  if (fields.tm_wday < 0 || fields.tm_year != date.year + yearsOn - 1900 ||
      fields.tm_mon != date.month - 1 || fields.tm_mday != date.day) {
    return std::nullopt;
  }
  return seconds;
}

// The date as this machine's local time, which is how cameras record it.
std::optional<std::chrono::system_clock::time_point> LocalFileTime(const PictureDate& date) {
  if (std::optional<std::time_t> seconds = LocalSeconds(date, 0)) {
    return std::chrono::system_clock::from_time_t(*seconds);
  }
  // Some C runtimes (Windows') take no date before 1970, and a 32-bit one none after 2038. From
  // 1901 to 2099 the calendar repeats every 28 years to the weekday, and such a runtime applies one
  // set of zone rules to every year: the same moment in a year it takes, less the days between, is
  // the date.
  constexpr int kCalendarCycleYears = 28;
  constexpr int kFirstTakenYear = 1972;  // clear of 1970 whatever the zone's offset
  if (date.year >= kFirstTakenYear) return std::nullopt;
  const int yearsOn = (kFirstTakenYear - date.year + kCalendarCycleYears - 1) /
                      kCalendarCycleYears * kCalendarCycleYears;
  const auto day = [&](int year) {
    return std::chrono::sys_days(std::chrono::year(year) / date.month / date.day);
  };
  if (std::optional<std::time_t> seconds = LocalSeconds(date, yearsOn)) {
    return std::chrono::system_clock::from_time_t(*seconds) -
           (day(date.year + yearsOn) - day(date.year));
  }
  return std::nullopt;
}

// Where a picture goes: its folder inside the output folder and its file name there.
struct Destination {
  std::string folder;  // absolute
  std::string fileName;
};

// One picture on its way, from its fetch to its outcome.
struct Fetched {
  PictureEntry picture;
  std::string thumbnail;  // digest; empty when the camera gave none
  std::string download;   // the plug-in's file
  FileDigest digest;
  Destination destination;
  int nameAttempt = 0;
  std::string staged;  // in the run folder, waiting for the batch's flush
  bool linked = false;
  bool alreadyThere = false;  // a file with the same bytes is under the name
  std::string reason;         // why it is saved under another name, or was already there
  bool repeat = false;        // already there as another picture of this job: its copy
};

// A picture's bytes as this job tells two pictures of the card apart: the SHA-256 it computes
// for the manifest anyway, and the size.
struct BytesKey {
  std::string sha256;
  uint64_t size = 0;
  bool operator==(const BytesKey&) const = default;
};

struct BytesKeyHash {
  size_t operator()(const BytesKey& key) const {
    return std::hash<std::string>()(key.sha256) ^ std::hash<uint64_t>()(key.size);
  }
};

BytesKey KeyOf(const FileDigest& digest) { return {digest.sha256, digest.size}; }

// A picture of this job with those bytes: the camera's name for it, and whether it is saved yet
// (where), else the batch it waits in.
struct JobCopy {
  std::string name;
  bool saved = false;
  std::string path;
  uint64_t batch = 0;
};

class ImportJob {
public:
  ImportJob(CameraSession& session, RunFolder& run, const ImportOptions& options,
            ImportHistory& history, const PictureCallback& onPicture, size_t total)
      : ownManifest_(options.manifest == nullptr && !options.dryRun
                         ? std::make_unique<ChecksumManifest>(options.outFolder,
                                                              std::chrono::system_clock::now())
                         : nullptr),
        manifest_(options.manifest != nullptr ? options.manifest : ownManifest_.get()),
        session_(session),
        run_(run),
        options_(options),
        history_(history),
        onPicture_(onPicture),
        useHistory_(history.usable() && !options.dryRun),
        skipKnown_(options.useHistory && history.usable()),
        card_(session.cardFolder()) {
    summary_.asked = total;
  }

  void Import(const PictureEntry& picture);
  void Unknown(const PictureEntry& picture) {
    Report(PictureOutcome::kUnknown, picture, {}, kNoSuchPicture);
  }
  void Warn(std::string warning) { summary_.warnings.push_back(std::move(warning)); }
  bool stopped() const {
    return summary_.stopped || !summary_.busy.empty() || !summary_.outputError.empty() ||
           !summary_.cameraGone.empty();
  }
  ImportSummary Finish();

private:
  enum class FetchResult { kFetched, kKnown, kFailed, kBusy };
  // The picture's thumbnail digest and download into fetched, unless the history knows it.
  FetchResult Fetch(Fetched& fetched);
  Destination DestinationOf(const PictureEntry& picture,
                            const std::optional<PictureDate>& date) const;
  std::string PathOf(const Fetched& fetched, int attempt) const;
  // The first free name from attempt on, or the attempt whose file has these bytes already
  // (alreadyThere set); nothing when no name is left.
  std::optional<int> ChooseName(const Fetched& fetched, const std::string& content, int attempt,
                                bool& alreadyThere) const;
  void Stage(Fetched fetched);
  // A picture whose bytes repeat one this job saved as twin: not saved again.
  void Repeat(Fetched fetched, const JobCopy& twin);
  // The repeats of the batch just flushed: each skipped when its twin was saved, else staged after
  // all.
  void TellRepeats();
  void Flush();
  bool FlushFolders(const std::vector<Fetched*>& placed, std::string& error);
  void Verify(std::vector<Fetched*>& placed);
  void Record(const std::vector<Fetched*>& placed);
  void Delete(const std::vector<Fetched*>& verified);
  void MaybeRefresh();
  // Copies the batch's pictures, from these files of theirs, into every backup folder.
  void StageBackups(const std::vector<Fetched>& batch, const std::vector<std::string>& files);
  // Puts the copies of the placed pictures (of batch) in place in every backup folder; those
  // without a copy in each are reported (not saved, or with move stayed) and taken out of placed.
  void BackUp(std::vector<Fetched*>& placed, const std::vector<Fetched>& batch);

  void Report(PictureOutcome outcome, const PictureEntry& picture, const std::string& path = {},
              const std::string& reason = {});
  void Fail(const PictureEntry& picture, const std::string& reason) {
    Report(PictureOutcome::kFailed, picture, {}, reason);
  }
  // Known to the history, so not saved: with move, it is named as staying on the camera.
  void Known(const PictureEntry& picture, const std::string& reason);
  // Why the history knows this picture by its fingerprint: where and when it was saved.
  std::string KnownPictureReason(const Fetched& fetched);
  // Why the history knows these bytes: a picture of this card saved by this job, or an earlier
  // import.
  std::string KnownBytesReason(const Fetched& fetched);
  // Why a file with these bytes under path is this picture: a picture of this card saved by this
  // job, or otherwise.
  std::string SameFileReason(const std::string& path, const std::string& otherwise) const;
  // Why the folder takes no picture, or empty (DestinationProblem); a folder still to be made is
  // looked at again once made.
  std::string FolderProblem(const std::string& folder);
  // The reason a write into folder failed: the output's own when it takes no more pictures, which
  // stops the job, since every later picture would fail the same way.
  std::string WriteFailure(const std::string& folder, const std::string& reason);
  HistoryEntry EntryFor(const Fetched& fetched, const std::string& path) const;
  // The checksums of these saved pictures, and of those found already there since, into the
  // manifest, durable before the history records them or a move deletes them.
  void WriteChecksums(const std::vector<Fetched*>& placed);

  std::unique_ptr<ChecksumManifest> ownManifest_;
  ChecksumManifest* const manifest_;                 // null in a dry run
  std::vector<ChecksumManifest::Entry> foundThere_;  // already there, not in a batch
  bool manifestFailed_ = false;
  bool historyFailed_ = false;  // said once
  CameraSession& session_;
  RunFolder& run_;
  const ImportOptions& options_;
  ImportHistory& history_;
  const PictureCallback& onPicture_;
  const bool useHistory_;  // thumbnails and bytes are digested for it and recorded
  const bool skipKnown_;   // what it knows is not fetched again
  const Clock::time_point start_ = Clock::now();
  ImportSummary summary_;
  size_t done_ = 0;
  uint64_t bytesFetched_ = 0;
  // Downloads that were hard-linked into place take no room of their own, so only the others
  // count.
  HeldBytes held_;
  uint64_t largestPicture_ = kPictureRoomBytes;
  std::string listLost_;  // why the list could not be read again: every later lookup fails
  std::vector<Fetched> batch_;
  uint64_t batchBytes_ = 0;
  Clock::time_point batchStart_{};
  std::vector<HistoryEntry> recognised_;  // known by their bytes: new fingerprints to keep
  std::set<std::string> madeFolders_;     // made by this batch; their parents' entries changed
  const CardFolder card_;
  std::map<std::string, std::string> folderProblems_;
  // What this job saved or staged, to name a picture of the card that another one repeats (a
  // camera that records every shot to both its cards): by the bytes, one lookup a picture; and
  // what it saved by path. Each holds the camera's name for it.
  std::unordered_map<BytesKey, JobCopy, BytesKeyHash> jobBytes_;
  std::map<std::string, std::string> savedPaths_;
  uint64_t batchNumber_ = 0;      // of batch_, counted from one flush to the next
  std::vector<Fetched> repeats_;  // repeat pictures of batch_'s, waiting for its flush
};

HistoryEntry ImportJob::EntryFor(const Fetched& fetched, const std::string& path) const {
  HistoryEntry entry;
  entry.fingerprint = FingerprintOf(fetched.picture, fetched.thumbnail);
  entry.content = fetched.digest.hash;
  entry.size = fetched.digest.size;
  entry.sha256 = fetched.digest.sha256;
  entry.camera = session_.description();
  entry.path = path;
  entry.importedAt = static_cast<int64_t>(std::time(nullptr));
  return entry;
}

void ImportJob::Report(PictureOutcome outcome, const PictureEntry& picture, const std::string& path,
                       const std::string& reason) {
  switch (outcome) {
    case PictureOutcome::kFetching:
    case PictureOutcome::kSaved:  // counted when flushed, whether moved or not
      break;
    case PictureOutcome::kMoved:
      ++summary_.moved;
      break;
    case PictureOutcome::kStayed:
      ++summary_.stayed;
      break;
    case PictureOutcome::kAlreadyThere:
      ++summary_.alreadyThere;
      break;
    case PictureOutcome::kKnown:
      ++summary_.known;
      break;
    case PictureOutcome::kFailed:
      ++summary_.failed;
      break;
    case PictureOutcome::kUnknown:
      ++summary_.unknown;
      break;
    case PictureOutcome::kWouldSave:
      ++summary_.wouldSave;
      break;
    case PictureOutcome::kWouldSkip:
      ++summary_.wouldSkip;
      break;
  }
  PictureProgress progress{outcome, picture.id, picture.name,   path,
                           reason,  done_,      summary_.asked, bytesFetched_};
  if (onPicture_ && !onPicture_(progress)) summary_.stopped = true;
}

void ImportJob::Import(const PictureEntry& picture) {
  Report(PictureOutcome::kFetching, picture);
  if (stopped()) return;
  Fetched fetched;
  fetched.picture = picture;
  const FetchResult result = Fetch(fetched);
  if (result == FetchResult::kBusy) return;
  ++done_;
  if (result == FetchResult::kKnown) {
    const std::string reason = KnownPictureReason(fetched);
    if (options_.dryRun) {
      Report(PictureOutcome::kWouldSkip, picture, {}, reason);
    } else {
      Known(picture, reason);
    }
  } else if (result == FetchResult::kFetched) {
    std::optional<FileDigest> digest = DigestFile(fetched.download);
    if (!digest) {
      Fail(picture, kDownloadUnreadable);
    } else {
      bytesFetched_ += digest->size;
      largestPicture_ = std::max(largestPicture_, digest->size);
      fetched.digest = *digest;
      held_.Add(digest->size);  // until it is known to be linked
      // A Ctrl+C during the transfer still lets this picture be saved: it is complete.
      Stage(std::move(fetched));
    }
  }
  if (batch_.size() >= kBatchPictures || batchBytes_ >= kBatchBytes ||
      (!batch_.empty() && Clock::now() - batchStart_ >= kBatchAge)) {
    Flush();
  }
  MaybeRefresh();
}

void ImportJob::Known(const PictureEntry& picture, const std::string& reason) {
  if (!options_.move) {
    Report(PictureOutcome::kKnown, picture, {}, reason);
    return;
  }
  // Its earlier copy is not read back here, so nothing shows that deleting it loses nothing.
  ++summary_.known;
  Report(PictureOutcome::kStayed, picture, {}, NotDeletedReason(reason));
}

std::string ImportJob::KnownPictureReason(const Fetched& fetched) {
  const PictureEntry& picture = fetched.picture;
  const std::vector<HistoryEntry> copies =
      history_.CopiesOf(FingerprintOf(picture, fetched.thumbnail));
  // Its own copy first: another picture of the same bytes may have been saved since.
  const auto own = std::find_if(copies.begin(), copies.end(), [&](const HistoryEntry& copy) {
    return copy.fingerprint.id == picture.id && copy.fingerprint.name == picture.name;
  });
  if (own != copies.end()) return ImportedBeforeReason(*own);
  return ImportedBeforeReason(copies.empty() ? std::nullopt
                                             : std::optional<HistoryEntry>(copies.front()));
}

std::string ImportJob::KnownBytesReason(const Fetched& fetched) {
  return ImportedBeforeReason(history_.LatestCopyOf(fetched.digest.hash, fetched.digest.size));
}

std::string ImportJob::SameFileReason(const std::string& path, const std::string& otherwise) const {
  // A path, not a name: the layout may put two of the card's pictures in one folder.
  if (auto saved = savedPaths_.find(path); saved != savedPaths_.end()) {
    return SameBytesOnCardReason(saved->second, false);
  }
  return otherwise;
}

std::string ImportJob::FolderProblem(const std::string& folder) {
  if (auto known = folderProblems_.find(folder); known != folderProblems_.end()) {
    return known->second;
  }
  std::string problem = DestinationProblem(card_, folder);
  std::error_code code;
  if (fs::is_directory(folder, code)) folderProblems_.emplace(folder, problem);
  return problem;
}

void ImportJob::MaybeRefresh() {
  if (!held_.RefreshDue()) return;
  // The batch's downloads go with the list: flushed first, since a move checks them.
  Flush();
  std::string error;
  if (!session_.Refresh(error)) listLost_ = error;
  held_.Released();
}

ImportJob::FetchResult ImportJob::Fetch(Fetched& fetched) {
  const PictureEntry& picture = fetched.picture;
  bool compared = false;  // its thumbnail read and looked up
  for (int attempt = 1;; ++attempt) {
    if (!listLost_.empty()) {
      Fail(picture, listLost_);
      return FetchResult::kFailed;
    }
    // One turn for the thumbnail, the history's answer and the transfer; a second try takes a
    // turn of its own, so that a program waiting for the camera has it in between.
    CameraTurn turn = session_.TakeTurn();
    if (!turn) {
      summary_.busy = turn.error();
      return FetchResult::kBusy;
    }
    // By identifier, not position: the list may have been read again since, and then an
    // identifier may have gone to another picture.
    AccountItem* item = StillOnCamera(session_.account(), picture);
    if (item == nullptr) {
      Fail(picture, kNoLongerOnCamera);
      return FetchResult::kFailed;
    }
    // Only a picture whose identifier and name the history has can be known by its thumbnail:
    // any other is new, and its thumbnail decides nothing now.
    if (attempt == 1 && (useHistory_ || skipKnown_) && MayHaveImportedBefore(history_, picture)) {
      compared = true;
      fetched.thumbnail = ThumbnailDigest(*item, &held_);
      if (skipKnown_ && ImportedBefore(history_, picture, fetched.thumbnail)) {
        return FetchResult::kKnown;
      }
    }
    int result = -1;
    int word = 0;
    // A repeated call for a longer buffer gets the same file without a second transfer.
    fetched.download = ReadHostText(
        [&](char* buffer, int size) { result = item->GetImageFile(buffer, size, 1, &word, 0, 0); });
    if (result == 0 && !fetched.download.empty()) {
      if (useHistory_ && !compared && WorthItsThumbnail(fetched.download)) {
        fetched.thumbnail = ThumbnailDigest(*item, &held_);
      }
      return FetchResult::kFetched;
    }
    // Asked before anything else calls the plug-in, which would answer for that call instead.
    const camera::TransferFailure cause = session_.LastTransferFailure();
    // A full or read-only output ends the job: trying again would only fail the same way.
    const std::string failure =
        WriteFailure(run_.path(), TransferFailureReason(cause, attempt, kTransferAttempts));
    if (!summary_.outputError.empty()) {
      Fail(picture, failure);
      return FetchResult::kFailed;
    }
    // A camera that went away fails this picture and ends the job, since every later picture
    // would fail the same way; only a fresh list tells it from a picture that failed alone.
    std::string error;
    const bool listed = session_.Refresh(error);
    held_.Released();
    if (!listed) {
      listLost_ = error;
      summary_.cameraGone =
          "the camera went away during the transfer of " + Printable(picture.name);
      Fail(picture, CameraWentAwayReason(error));
      return FetchResult::kFailed;
    }
    if (attempt == kTransferAttempts) {
      Fail(picture, failure);
      return FetchResult::kFailed;
    }
  }
}

Destination ImportJob::DestinationOf(const PictureEntry& picture,
                                     const std::optional<PictureDate>& date) const {
  const fs::path relative = options_.layout.PathFor({picture.fileName, picture.id, date});
  return {(fs::path(options_.outFolder) / relative.parent_path()).lexically_normal().string(),
          relative.filename().string()};
}

std::string ImportJob::PathOf(const Fetched& fetched, int attempt) const {
  const Destination& destination = fetched.destination;
  return (fs::path(destination.folder) /
          (attempt == 0 ? destination.fileName
                        : AlternativeName(destination.fileName, fetched.picture.id, attempt)))
      .string();
}

std::optional<int> ImportJob::ChooseName(const Fetched& fetched, const std::string& content,
                                         int attempt, bool& alreadyThere) const {
  alreadyThere = false;
  for (; attempt < kMaxNameAttempts; ++attempt) {
    const std::string path = PathOf(fetched, attempt);
    std::error_code code;
    const fs::file_status existing = fs::symlink_status(path, code);
    if (!fs::exists(existing)) return attempt;
    // The card's own file is never a copy of its picture, however it is reached.
    if (card_.IsCardFile(path)) continue;
    // The same bytes under that name: imported before. Anything else is the user's, or another
    // picture's, and stays; this picture goes under another name.
    if (fs::is_regular_file(existing) && fs::file_size(path, code) == fetched.digest.size &&
        !code && SameBytes(content, path)) {
      alreadyThere = true;
      return attempt;
    }
  }
  return std::nullopt;
}

void ImportJob::Stage(Fetched fetched) {
  const PictureEntry& picture = fetched.picture;
  const uint64_t size = fetched.digest.size;
  // The same bytes as a picture of this job: never saved twice, history or not. One still in the
  // batch is not saved until flushed, so the repeat waits for it.
  if (auto twin = jobBytes_.find(KeyOf(fetched.digest)); twin != jobBytes_.end()) {
    if (twin->second.saved) {
      Repeat(std::move(fetched), twin->second);
      return;
    }
    if (twin->second.batch == batchNumber_) {
      repeats_.push_back(std::move(fetched));
      return;
    }
    jobBytes_.erase(twin);  // its batch did not save it: this one is saved in its place
  }
  // A history row of an older digest function is brought up to date from its saved file first.
  if (skipKnown_ && (history_.KnowsContent(fetched.digest.hash, size) ||
                     (!options_.dryRun && history_.Recheck(size, DigestFile) > 0 &&
                      history_.KnowsContent(fetched.digest.hash, size)))) {
    const std::string reason = KnownBytesReason(fetched);
    if (options_.dryRun) {
      Report(PictureOutcome::kWouldSkip, picture, {}, reason);
    } else {
      recognised_.push_back(EntryFor(fetched, {}));
      Known(picture, reason);
    }
    return;
  }
  const std::optional<PictureDate> date = ReadPictureDate(fetched.download);
  fetched.destination = DestinationOf(picture, date);
  // Checked before anything is made there, and again once the folders are made.
  const auto refused = [&] {
    const std::string problem = FolderProblem(fetched.destination.folder);
    if (problem.empty()) return false;
    Report(options_.dryRun ? PictureOutcome::kWouldSkip
                           : (options_.move ? PictureOutcome::kStayed : PictureOutcome::kFailed),
           picture, {}, problem);
    return true;
  };
  if (refused()) return;
  const std::optional<int> attempt = ChooseName(fetched, fetched.download, 0, fetched.alreadyThere);
  if (!attempt) {
    Fail(picture, kNoFreeName);
    return;
  }
  fetched.nameAttempt = *attempt;
  const std::string path = PathOf(fetched, *attempt);
  const std::string savedName = fs::path(path).filename().string();
  if (fetched.alreadyThere) {
    fetched.reason = SameFileReason(path, AlreadyThereReason(path));
  } else if (*attempt > 0) {
    fetched.reason = NameClashReason(savedName);
  } else if (picture.fileName != SafeFileName(picture.name, picture.id)) {
    fetched.reason = CardNameClashReason(savedName);
  }
  if (options_.dryRun) {
    if (fetched.alreadyThere) {
      Report(PictureOutcome::kWouldSkip, picture, path, fetched.reason);
    } else {
      // Nothing is flushed in a dry run: a repeat of it would be skipped as soon as it came.
      jobBytes_.insert_or_assign(KeyOf(fetched.digest), JobCopy{picture.name, true, path, 0});
      Report(PictureOutcome::kWouldSave, picture, path,
             fetched.reason.empty() ? kDryRun : std::string(kDryRun) + "; " + fetched.reason);
    }
    return;
  }
  if (!fetched.alreadyThere) {
    // The folders the layout asks for, remembered so that their parents' entries are flushed.
    std::error_code code;
    for (fs::path folder = fetched.destination.folder;
         folder != fs::path(options_.outFolder) && !fs::exists(folder, code);
         folder = folder.parent_path()) {
      madeFolders_.insert(folder.string());
    }
    fs::create_directories(fetched.destination.folder, code);
    if (code) {
      Fail(picture,
           WriteFailure(options_.outFolder,
                        CannotMakeFolderReason(fetched.destination.folder, code.message())));
      return;
    }
    if (refused()) return;
    fetched.staged = run_.NewPath(".part");
    SaveOutcome outcome = StageFile(fetched.download, fetched.staged);
    if (outcome.result != SaveResult::kSaved) {
      Fail(picture, WriteFailure(run_.path(), outcome.error));
      return;
    }
    fetched.linked = outcome.linked;
    if (outcome.linked) held_.Remove(size);
    // A copy is a second file: read back, so that the checksums written are those of its bytes.
    if (!outcome.linked) {
      const std::optional<FileDigest> copied = DigestFile(fetched.staged);
      if (!copied || copied->sha256 != fetched.digest.sha256 || copied->size != size) {
        Fail(picture, copied ? kCopyDiffers : kCopyUnreadable);
        return;
      }
    }
    // File managers sort by this: when the picture was taken, not when it was copied.
    if (date && date->original) {
      if (std::optional<std::chrono::system_clock::time_point> time = LocalFileTime(*date)) {
        std::string ignored;  // the picture is saved all the same, only less well sorted
        SetModificationTime(fetched.staged, *time, ignored);
      }
    }
  } else if (!options_.move && options_.backups.empty()) {
    // Nothing to flush, copy or delete: the earlier copy is this picture.
    if (useHistory_) recognised_.push_back(EntryFor(fetched, path));
    foundThere_.push_back({fetched.digest.sha256, path});
    Report(PictureOutcome::kAlreadyThere, picture, path, fetched.reason);
    return;
  }
  if (batch_.empty()) batchStart_ = Clock::now();
  if (!fetched.alreadyThere) {
    jobBytes_.insert_or_assign(KeyOf(fetched.digest),
                               JobCopy{picture.name, false, {}, batchNumber_});
  }
  batchBytes_ += size;
  batch_.push_back(std::move(fetched));
}

void ImportJob::Repeat(Fetched fetched, const JobCopy& twin) {
  const PictureEntry& picture = fetched.picture;
  fetched.reason = SameBytesOnCardReason(twin.name, twin.name == picture.name);
  if (options_.dryRun) {
    Report(PictureOutcome::kWouldSkip, picture, twin.path, fetched.reason);
    return;
  }
  if (skipKnown_) {
    // As the history knows a repeat of an earlier batch: not saved, and with move not deleted.
    if (useHistory_) recognised_.push_back(EntryFor(fetched, {}));
    Known(picture, fetched.reason);
    return;
  }
  // The history not asked: the twin's copy is found there as this picture's, as it is under its
  // name, and with move read back and deleted for it with the next batch.
  const fs::path path = twin.path;
  fetched.destination = {path.parent_path().string(), path.filename().string()};
  fetched.nameAttempt = 0;
  fetched.alreadyThere = true;
  fetched.repeat = true;
  if (!options_.move) {
    if (useHistory_) recognised_.push_back(EntryFor(fetched, twin.path));
    Report(PictureOutcome::kAlreadyThere, picture, twin.path, fetched.reason);
    return;
  }
  if (batch_.empty()) batchStart_ = Clock::now();
  batch_.push_back(std::move(fetched));
}

void ImportJob::TellRepeats() {
  std::vector<Fetched> repeats = std::move(repeats_);
  repeats_.clear();
  // Staged again, each either finds its twin saved, or stands in for a twin that was not.
  for (Fetched& repeat : repeats) Stage(std::move(repeat));
}

void ImportJob::Flush() {
  if (batch_.empty()) {
    TellRepeats();
    WriteChecksums({});
    Record({});
    return;
  }
  std::vector<Fetched> batch = std::move(batch_);
  batch_.clear();
  batchBytes_ = 0;
  ++batchNumber_;
  // The data first, then the names: a name never shows a file whose bytes are not on disk. A
  // file already there is flushed too before its picture leaves the camera.
  std::vector<std::string> paths;
  for (const Fetched& fetched : batch) {
    paths.push_back(fetched.alreadyThere ? PathOf(fetched, fetched.nameAttempt) : fetched.staged);
  }
  // The backups' copies are written before the output folder's flush, so that the disks take both
  // at once; they are made durable and named once the output folder has the pictures.
  if (!options_.backups.empty()) StageBackups(batch, paths);
  // A repeat's file is its twin's, flushed with the twin's batch (and read back, with move).
  std::vector<std::string> unflushed;
  for (size_t i = 0; i < batch.size(); ++i) {
    if (!batch[i].repeat) unflushed.push_back(paths[i]);
  }
  std::string error;
  if (!FlushFiles(options_.outFolder, unflushed, error)) {
    error = WriteFailure(run_.path(), error);
    for (const Fetched& fetched : batch) Fail(fetched.picture, error);
    madeFolders_.clear();
    TellRepeats();
    return;
  }
  std::vector<Fetched*> placed;
  for (Fetched& fetched : batch) {
    if (fetched.alreadyThere) {
      placed.push_back(&fetched);
      continue;
    }
    for (int tries = 0;; ++tries) {
      if (tries == kMaxNameAttempts) {
        Fail(fetched.picture, kNoFreeName);
        break;
      }
      const SaveResult result =
          CommitFile(fetched.staged, PathOf(fetched, fetched.nameAttempt), error);
      if (result == SaveResult::kSaved) {
        placed.push_back(&fetched);
        break;
      }
      if (result == SaveResult::kFailed) {
        Fail(fetched.picture, WriteFailure(fetched.destination.folder, error));
        break;
      }
      // Something appeared under the name since the picture was staged, perhaps this very picture
      // saved by another import: compared like any file found under a name.
      bool alreadyThere = false;
      const std::optional<int> next =
          ChooseName(fetched, fetched.staged, fetched.nameAttempt, alreadyThere);
      if (!next) {
        Fail(fetched.picture, kNoFreeName);
        break;
      }
      fetched.nameAttempt = *next;
      const std::string path = PathOf(fetched, *next);
      if (alreadyThere) {
        fetched.alreadyThere = true;
        fetched.reason = SameFileReason(path, SavedMeanwhileReason(path));
        placed.push_back(&fetched);
        break;
      }
      fetched.reason = NameClashReason(fs::path(path).filename().string());
    }
  }
  if (!placed.empty() && !FlushFolders(placed, error)) {
    error = WriteFailure(run_.path(), error);
    for (const Fetched* fetched : placed) Fail(fetched->picture, error);
    TellRepeats();
    return;
  }
  if (!options_.backups.empty()) BackUp(placed, batch);
  for (const Fetched* fetched : placed) {
    if (fetched->alreadyThere) continue;
    const std::string path = PathOf(*fetched, fetched->nameAttempt);
    jobBytes_.insert_or_assign(KeyOf(fetched->digest),
                               JobCopy{fetched->picture.name, true, path, 0});
    savedPaths_.emplace(path, fetched->picture.name);
    ++summary_.saved;
    summary_.copied += fetched->linked ? 0 : 1;
    summary_.bytesSaved += fetched->digest.size;
  }
  // Before a move reads the list again, which takes the repeats' downloads with it.
  TellRepeats();
  if (options_.move) Verify(placed);
  WriteChecksums(placed);
  Record(placed);
  if (options_.move) {
    Delete(placed);
    return;
  }
  for (const Fetched* fetched : placed) {
    Report(fetched->alreadyThere ? PictureOutcome::kAlreadyThere : PictureOutcome::kSaved,
           fetched->picture, PathOf(*fetched, fetched->nameAttempt), fetched->reason);
  }
}

std::string ImportJob::WriteFailure(const std::string& folder, const std::string& reason) {
  if (!summary_.outputError.empty()) return summary_.outputError;
  // The folder itself when it is there, else the nearest one that is (a layout's folder may be
  // missing); the run's own folder is the output folder's to the user.
  std::error_code code;
  fs::path probed = folder;
  while (!fs::is_directory(probed, code) && probed.has_relative_path()) {
    probed = probed.parent_path();
  }
  const std::optional<WriteProblem> problem = CheckFolderTakes(probed.string(), largestPicture_);
  if (!problem) return reason;
  const std::string shown = probed == fs::path(run_.path()) ? options_.outFolder : probed.string();
  summary_.outputError = problem->noSpace ? OutputFullReason(shown, problem->cause)
                                          : OutputUnwritableReason(shown, problem->cause);
  return summary_.outputError;
}

bool ImportJob::FlushFolders(const std::vector<Fetched*>& placed, std::string& error) {
  std::set<std::string> folders;
  for (const Fetched* fetched : placed) folders.insert(fetched->destination.folder);
  for (const std::string& made : madeFolders_) {
    folders.insert(fs::path(made).parent_path().string());
  }
  madeFolders_.clear();
  for (const std::string& folder : folders) {
    if (!FlushFolderEntries(folder, error)) return false;
  }
  return true;
}

void ImportJob::StageBackups(const std::vector<Fetched>& batch,
                             const std::vector<std::string>& files) {
  std::vector<BackupFolder::Picture> pictures;
  for (size_t i = 0; i < batch.size(); ++i) {
    pictures.push_back({files[i], batch[i].digest.sha256, batch[i].digest.size});
  }
  for (BackupFolder* backup : options_.backups) backup->Stage(pictures);
}

void ImportJob::BackUp(std::vector<Fetched*>& placed, const std::vector<Fetched>& batch) {
  std::vector<BackupFolder::Placed> copies;
  std::vector<std::string> paths;
  for (const Fetched* fetched : placed) {
    paths.push_back(PathOf(*fetched, fetched->nameAttempt));
    copies.push_back(
        {static_cast<size_t>(fetched - batch.data()),
         fs::path(paths.back()).lexically_relative(options_.outFolder).generic_string()});
  }
  std::vector<std::string> lacking(placed.size());
  for (BackupFolder* backup : options_.backups) {
    const bool failedBefore = !backup->failure().empty();
    const BackupFolder::Saved saved = backup->Commit(copies, options_.move);
    if (!failedBefore && !backup->failure().empty()) {
      summary_.backupErrors.push_back(backup->failure());
    }
    if (!saved.manifestError.empty()) Warn(saved.manifestError);
    for (size_t i = 0; i < placed.size(); ++i) {
      if (lacking[i].empty() && !saved.problems[i].empty()) lacking[i] = saved.problems[i];
    }
  }
  std::vector<Fetched*> backedUp;
  for (size_t i = 0; i < placed.size(); ++i) {
    if (lacking[i].empty()) {
      backedUp.push_back(placed[i]);
      continue;
    }
    // In the output folder all the same, so its checksum is listed there; not in the history, so
    // that the next import fetches it again and makes the copy that is missing.
    foundThere_.push_back({placed[i]->digest.sha256, paths[i]});
    Report(options_.move ? PictureOutcome::kStayed : PictureOutcome::kFailed, placed[i]->picture,
           paths[i], "saved into the output folder but not backed up: " + lacking[i]);
  }
  placed = std::move(backedUp);
}

void ImportJob::Verify(std::vector<Fetched*>& placed) {
  std::vector<Fetched*> verified;
  for (Fetched* fetched : placed) {
    const std::string path = PathOf(*fetched, fetched->nameAttempt);
    // Read back from the saved name, which is what stays once the camera's copy is gone.
    const std::optional<FileDigest> saved = DigestFile(path);
    if (!saved || saved->hash != fetched->digest.hash || saved->sha256 != fetched->digest.sha256 ||
        saved->size != fetched->digest.size) {
      Report(PictureOutcome::kStayed, fetched->picture, path,
             saved ? kSavedCopyDiffers : kSavedCopyUnreadable);
      continue;
    }
    verified.push_back(fetched);
  }
  placed = std::move(verified);
}

void ImportJob::WriteChecksums(const std::vector<Fetched*>& placed) {
  if (manifest_ == nullptr) return;
  std::vector<ChecksumManifest::Entry> entries = std::move(foundThere_);
  foundThere_.clear();
  for (const Fetched* fetched : placed) {
    // A repeat's copy is its twin's, listed once.
    if (fetched->repeat) continue;
    entries.push_back({fetched->digest.sha256, PathOf(*fetched, fetched->nameAttempt)});
  }
  if (manifestFailed_ || entries.empty()) return;
  std::string error;
  if (!manifest_->Append(entries, error)) {
    manifestFailed_ = true;
    summary_.warnings.push_back("the checksums cannot be written: " + error +
                                "; the pictures are saved, and the history keeps their SHA-256");
  }
}

void ImportJob::Record(const std::vector<Fetched*>& placed) {
  if (!useHistory_) return;
  std::vector<HistoryEntry> entries = std::move(recognised_);
  recognised_.clear();
  for (const Fetched* fetched : placed) {
    entries.push_back(EntryFor(*fetched, PathOf(*fetched, fetched->nameAttempt)));
  }
  if (!entries.empty() && !history_.Record(entries) && !historyFailed_) {
    historyFailed_ = true;
    summary_.warnings.push_back(history_.problem() +
                                "; the pictures are saved, but a later import fetches them again");
  }
}

void ImportJob::Delete(const std::vector<Fetched*>& verified) {
  if (verified.empty()) return;
  Account& account = session_.account();
  std::vector<const Fetched*> asked;
  {
    CameraTurn turn = session_.TakeTurn();
    if (!turn) {
      for (const Fetched* fetched : verified) {
        Report(PictureOutcome::kStayed, fetched->picture, PathOf(*fetched, fetched->nameAttempt),
               turn.error());
      }
      summary_.busy = turn.error();
      return;
    }
    for (const Fetched* fetched : verified) {
      if (StillOnCamera(account, fetched->picture) != nullptr) {
        account.DeleteItem(fetched->picture.id.c_str());
        asked.push_back(fetched);
      } else {
        Report(PictureOutcome::kStayed, fetched->picture, PathOf(*fetched, fetched->nameAttempt),
               kGoneUnderItsIdentifier);
      }
    }
  }
  // A deletion reports nothing back: only a fresh list shows what is gone.
  std::string error;
  const bool checked = session_.Refresh(error);
  held_.Released();
  if (!checked) listLost_ = error;
  for (const Fetched* fetched : asked) {
    const std::string path = PathOf(*fetched, fetched->nameAttempt);
    if (!checked) {
      Report(PictureOutcome::kStayed, fetched->picture, path, ListNotCheckedReason(error));
    } else if (StillOnCamera(account, fetched->picture) != nullptr) {
      Report(PictureOutcome::kStayed, fetched->picture, path, kCameraDidNotDelete);
    } else {
      Report(PictureOutcome::kMoved, fetched->picture, path, fetched->reason);
    }
  }
}

ImportSummary ImportJob::Finish() {
  // A repeat whose twin was not saved is staged in a batch of its own.
  do Flush();
  while (!batch_.empty());
  if (manifest_ != nullptr) summary_.manifest = manifest_->path();
  summary_.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  return summary_;
}

}  // namespace

std::string ThumbnailDigest(AccountItem& item, HeldBytes* held) {
  const PluginThumbnail thumbnail = ReadThumbnail(item);
  if (thumbnail.block == nullptr) return {};
  if (held != nullptr) held->Add(thumbnail.size);
  ContentHash hash;
  hash.Add(thumbnail.block, thumbnail.size);
  return hash.Hex();
}

PictureFingerprint FingerprintOf(const PictureEntry& picture, const std::string& thumbnailDigest) {
  return {picture.id, picture.name, thumbnailDigest};
}

bool MayHaveImportedBefore(ImportHistory& history, const PictureEntry& picture) {
  return history.MayKnow(picture.id, picture.name);
}

bool ImportedBefore(ImportHistory& history, const PictureEntry& picture,
                    const std::string& thumbnailDigest) {
  return !thumbnailDigest.empty() && history.Knows(FingerprintOf(picture, thumbnailDigest));
}

const char* OutcomeName(PictureOutcome outcome) {
  switch (outcome) {
    case PictureOutcome::kFetching:
      return "fetching";
    case PictureOutcome::kSaved:
      return "saved";
    case PictureOutcome::kMoved:
      return "moved";
    case PictureOutcome::kStayed:
      return "stayed";
    case PictureOutcome::kAlreadyThere:
      return "already-there";
    case PictureOutcome::kKnown:
      return "imported-before";
    case PictureOutcome::kFailed:
      return "failed";
    case PictureOutcome::kUnknown:
      return "unknown";
    case PictureOutcome::kWouldSave:
      return "would-save";
    case PictureOutcome::kWouldSkip:
      return "would-skip";
  }
  return "?";
}

ImportSummary ImportPictures(CameraSession& session, const std::vector<std::string>& ids,
                             const ImportOptions& options, ImportHistory& history,
                             const PictureCallback& onPicture) {
  ImportSummary failed;
  if (const CardFolder card(session.cardFolder()); card.Holds(options.outFolder)) {
    failed.setupError = "the output folder " + options.outFolder + " is on the camera's card " +
                        card.path() + ": nothing is imported onto the card it comes from";
    return failed;
  }
  {
    const CardFolder card(session.cardFolder());
    std::vector<std::string> taken;
    for (const BackupFolder* backup : options.backups) {
      std::string problem = BackupPlaceProblem(options.outFolder, taken, backup->root());
      if (problem.empty()) problem = DestinationProblem(card, backup->root());
      if (!problem.empty()) {
        failed.setupError = problem + ": no picture is imported";
        return failed;
      }
      taken.push_back(backup->root());
    }
  }
  std::unique_ptr<RunFolder> ownRun;
  RunFolder* run = options.runFolder;
  if (run == nullptr) {
    std::string error;
    const std::string parent = options.dryRun ? platform::UserTempDirectory() : options.outFolder;
    if (!options.dryRun) {
      std::error_code code;
      fs::create_directories(parent, code);
    }
    RemoveDeadRunFolders(parent);
    ownRun = RunFolder::Create(parent, error);
    if (!ownRun) {
      failed.setupError = "the temporary folder cannot be made: " + error;
      return failed;
    }
    run = ownRun.get();
  }

  // Names are assigned over the whole list, so a picture gets the same name whether it is
  // imported alone or with the others.
  std::vector<PictureEntry> selected;
  std::vector<std::string> unknown;
  std::vector<PictureEntry> pictures;
  {
    CameraTurn turn = session.TakeTurn();
    if (!turn) {
      failed.busy = turn.error();
      return failed;
    }
    pictures = ReadPictures(session.account());
  }
  if (ids.empty()) {
    selected = std::move(pictures);
  } else {
    std::set<std::string> wanted(ids.begin(), ids.end());
    for (PictureEntry& picture : pictures) {
      if (wanted.erase(picture.id) > 0) selected.push_back(std::move(picture));
    }
    unknown.assign(wanted.begin(), wanted.end());
  }

  ImportJob job(session, *run, options, history, onPicture, selected.size() + unknown.size());
  if (!history.usable() && ImportHistory::Available() && !options.dryRun) {
    job.Warn(history.problem() + "; importing without it: every picture is fetched");
  }
  for (const std::string& id : unknown) {
    PictureEntry missing;
    missing.id = id;
    job.Unknown(missing);
  }
  for (const PictureEntry& picture : selected) {
    if (job.stopped()) break;
    job.Import(picture);
  }
  return job.Finish();
}

}  // namespace host
