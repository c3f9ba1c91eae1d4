/*
 * Judges in two passes whether every picture on a camera still has an intact copy. The first takes
 * the camera turn by turn, asks the history which pictures it recognises and gathers the paths of
 * their copies with the bytes expected there; the second leaves the camera alone and hashes those
 * files on several threads. A verdict starts at never saved, becomes copy lost once the history
 * recognises the picture, and checked once one copy matches. An early return sets problem, which
 * is enough to make CanFormat false.
 */
#include "host/import/card_verification.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "host/import/content_hash.h"
#include "host/import/import_job.h"
#include "host/import/picture_recognition.h"
#include "host/session/held_bytes.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Pictures looked at in one turn of the camera: others waiting for it wait for that many at most.
constexpr size_t kPicturesATurn = 64;
constexpr unsigned kMostReaders = 8;
constexpr char kStopped[] = "stopped before every picture was looked at";

std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Whether path is folder or inside it, as written or with links resolved.
bool IsUnder(const fs::path& path, const fs::path& folder) {
  // Whole path components are compared, so /pics does not take in /pics2: against /pics,
  // /pics/a.jpg gives a.jpg but /pics2/a.jpg gives ../pics2/a.jpg. The folder itself gives "." and
  // counts as inside; an empty result means that no relative path can be formed.
  const auto inside = [](const fs::path& child, const fs::path& parent) {
    const fs::path relative = child.lexically_relative(parent);
    return !relative.empty() && *relative.begin() != "..";
  };
  std::error_code code;
  const fs::path plainFolder = fs::absolute(folder, code).lexically_normal();
  if (inside(path.lexically_normal(), plainFolder)) return true;
  // weakly_canonical resolves the part of a path that exists and keeps the rest, so a copy that is
  // gone can still be placed under its folder. A failure on either side counts as not under it.
  const fs::path realFolder = fs::weakly_canonical(folder, code);
  if (code) return false;
  const fs::path realPath = fs::weakly_canonical(path, code);
  return !code && inside(realPath, realFolder);
}

// What a copy's bytes are to be: its SHA-256, or in a row from before camhost kept one, its digest.
struct Expected {
  std::string sha256;
  std::string content;
  uint64_t size = 0;
};

// A file that cannot be digested is looked up again to tell why. symlink_status does not follow a
// link, so a link whose target is missing comes out as kUnreadable, not kGone.
CopyState Check(const std::string& path, const Expected& expected) {
  const std::optional<FileDigest> now = DigestFile(path);
  if (!now) {
    std::error_code code;
    return fs::exists(fs::symlink_status(path, code)) ? CopyState::kUnreadable : CopyState::kGone;
  }
  const bool same =
      now->size == expected.size &&
      (expected.sha256.empty() ? now->hash == expected.content : now->sha256 == expected.sha256);
  return same ? CopyState::kChecked : CopyState::kDiffers;
}

}  // namespace

const char* VerdictName(PictureVerdict verdict) {
  switch (verdict) {
    case PictureVerdict::kChecked:
      return "checked";
    case PictureVerdict::kCopyLost:
      return "copy-lost";
    case PictureVerdict::kNeverSaved:
      return "never-saved";
  }
  return "?";
}

const char* CopyStateName(CopyState state) {
  switch (state) {
    case CopyState::kChecked:
      return "checked";
    case CopyState::kDiffers:
      return "differs";
    case CopyState::kGone:
      return "gone";
    case CopyState::kUnreadable:
      return "unreadable";
  }
  return "?";
}

std::string CardVerification::Summary() const {
  // Has to come before the counts: an unusable history leaves pictures empty, which would
  // otherwise read as an empty card that can be formatted, and a run cut short leaves provisional
  // verdicts with all three counts at zero.
  if (!problem.empty()) return "do not format the card: it could not be checked (" + problem + ")";
  const size_t total = pictures.size();
  if (total == 0) return "the card can be formatted: it holds no pictures";
  if (CanFormat()) {
    return total == 1 ? "the card can be formatted: its one picture has a checked copy"
                      : "the card can be formatted: all " + std::to_string(total) +
                            " pictures have a checked copy";
  }
  // With 2 lost and 1 never saved of 120, the line ends "3 of 120 pictures have no checked copy (2
  // saved, but no copy of them checks out, 1 never saved)".
  std::string why;
  if (copyLost > 0) {
    why += Plural(copyLost, "saved, but no copy of it checks out",
                  "saved, but no copy of them checks out");
  }
  if (neverSaved > 0)
    why += (why.empty() ? "" : ", ") + std::to_string(neverSaved) + " never saved";
  const size_t unsafe = copyLost + neverSaved;
  return "do not format the card: " + std::to_string(unsafe) + " of " + std::to_string(total) +
         " pictures " + (unsafe == 1 ? "has" : "have") + " no checked copy (" + why + ")";
}

CardVerification VerifyCard(CameraSession& session, ImportHistory& history,
                            const VerifyOptions& options, const VerifyProgress& onProgress) {
  CardVerification result;
  if (!history.usable()) {
    result.problem = history.problem();
    return result;
  }
  std::vector<PictureEntry> pictures;
  {
    CameraTurn turn = session.TakeTurn();
    if (!turn) {
      result.problem = turn.error();
      return result;
    }
    pictures = ReadPictures(session.account());
  }
  const size_t total = pictures.size();
  result.pictures.reserve(total);
  for (PictureEntry& picture : pictures) {
    result.pictures.push_back({std::move(picture), PictureVerdict::kNeverSaved, {}});
  }

  // The camera's side: which pictures the history knows, and where their copies are. Only a
  // picture whose identifier and name it has costs a thumbnail.
  HeldBytes held;
  std::map<std::string, Expected> expected;  // by copy, what its bytes are to be
  // 150 pictures take three turns: 0 to 63, 64 to 127 and 128 to 149.
  for (size_t start = 0; start < total; start += kPicturesATurn) {
    const size_t end = std::min(total, start + kPicturesATurn);
    {
      CameraTurn turn = session.TakeTurn();
      if (!turn) {
        result.problem = turn.error();
        return result;
      }
      for (size_t i = start; i < end; ++i) {
        PictureVerification& each = result.pictures[i];
        if (onProgress && !onProgress("reading the camera", i, total, each.picture.name)) {
          result.problem = kStopped;
          return result;
        }
        if (!MayHaveImportedBefore(history, each.picture)) continue;
        AccountItem* item = StillOnCamera(session.account(), each.picture);
        if (item == nullptr) continue;
        const std::string thumbnail = ThumbnailDigest(*item, &held);
        if (!RecognisedBefore(history, *item, each.picture, thumbnail, session.description(),
                              &held)) {
          continue;
        }
        each.verdict = PictureVerdict::kCopyLost;  // until a copy reads back equal
        for (const HistoryEntry& copy : history.CopiesOf(FingerprintOf(each.picture, thumbnail))) {
          // A copy outside the chosen folders is neither listed nor read, so a recognised picture
          // whose copies all lie elsewhere stays kCopyLost.
          const bool counted =
              options.folders.empty() ||
              std::any_of(options.folders.begin(), options.folders.end(),
                          [&](const std::string& folder) { return IsUnder(copy.path, folder); });
          if (!counted) continue;
          each.copies.push_back({copy.path, copy.importedAt, copy.camera, CopyState::kGone});
          Expected& bytes = expected[copy.path];
          if (bytes.sha256.empty() && bytes.content.empty()) {
            bytes = {copy.sha256, copy.content, copy.size};
          }
        }
      }
    }
    // What the plug-in holds for the thumbnails goes with a reading of the list.
    if (held.RefreshDue()) {
      std::string error;
      if (!session.Refresh(error)) {
        result.problem = "the camera's list cannot be read again: " + error;
        return result;
      }
      held.Released();
    }
  }

  // The copies' side: each file read once, several at a time.
  std::vector<std::pair<const std::string*, const Expected*>> files;
  // The pointers stay valid because a std::map's nodes do not move and nothing is added to
  // expected from here on.
  for (const auto& [path, bytes] : expected) files.emplace_back(&path, &bytes);
  std::vector<CopyState> states(files.size(), CopyState::kGone);
  // At least one reader, and no more than there are files. The cap of 8 binds only the default: 16
  // cores and 3 files give 8, then 3. hardware_concurrency may return 0, which the outer max turns
  // into 1.
  const unsigned readers = std::max(
      1u, std::min<unsigned>(options.readers != 0
                                 ? options.readers
                                 : std::min(std::thread::hardware_concurrency(), kMostReaders),
                             static_cast<unsigned>(std::max<size_t>(files.size(), 1))));
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex reporting;
  size_t done = 0;
  const auto read = [&] {
    // next++ hands each index to one reader, so no two write the same element of states and it
    // needs no lock.
    for (size_t i; !stop && (i = next++) < files.size();) {
      states[i] = Check(*files[i].first, *files[i].second);
      // Taken after the hashing, so that readers wait only to report. It guards done and keeps the
      // calls of onProgress, made from the reader threads, one at a time; some may still come
      // after one has returned false.
      std::lock_guard lock(reporting);
      if (onProgress && !onProgress("reading the copies", done++, files.size(), *files[i].first))
        stop = true;
    }
  };
  {
    // The calling thread reads too, so one thread fewer than readers is started. Leaving this
    // block joins them, which the use of stop and states below relies on.
    std::vector<std::jthread> threads;
    for (unsigned i = 1; i < readers; ++i) threads.emplace_back(read);
    read();
  }
  if (stop) {
    result.problem = kStopped;
    return result;
  }
  std::map<std::string, CopyState> found;
  for (size_t i = 0; i < files.size(); ++i) found.emplace(*files[i].first, states[i]);
  for (PictureVerification& each : result.pictures) {
    for (CopyCheck& copy : each.copies) {
      // Every copy's path was put into expected, so at() finds it. One matching copy settles the
      // verdict, and a later one that differs does not take it back.
      copy.state = found.at(copy.path);
      if (copy.state == CopyState::kChecked) each.verdict = PictureVerdict::kChecked;
    }
    switch (each.verdict) {
      case PictureVerdict::kChecked:
        ++result.checked;
        break;
      case PictureVerdict::kCopyLost:
        ++result.copyLost;
        break;
      case PictureVerdict::kNeverSaved:
        ++result.neverSaved;
        break;
    }
  }
  return result;
}

}  // namespace host
