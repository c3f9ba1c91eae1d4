// Importing pictures from an open camera: the one entry point that camhost import and any other
// part of camhost (a gallery, say) share.
//
//   ImportOptions options;
//   options.outFolder = "/home/me/Pictures";            // absolute; made if missing
//   options.layout = *ImportLayout::Parse(ImportLayout::kByDate, error);
//   options.move = true;                                // delete what arrived intact
//   std::unique_ptr<ImportHistory> history = ImportHistory::OpenDefault();
//   ImportSummary summary = ImportPictures(session, {"123", "456"}, options, *history,
//       [](const PictureProgress& progress) { ...; return !cancelled; });
//
// Each picture's bytes are written once: the plug-in's download is hard-linked into place (copied
// where the file system has no hard links, or when the plug-in downloads elsewhere). Pictures are
// made durable in batches (their data, then their names and the folders made for them) and only
// then reported saved, their SHA-256 appended to the run's checksum manifest and recorded in the
// history in one transaction a batch, and, with move, checked against the digest of what the
// camera sent and deleted from the camera. Each picture's bytes are read once for both digests:
// the download, which is the saved file itself where it was hard-linked into place; a copy is
// read back, and so is every file a move deletes the camera's picture for. A picture with the
// bytes of another the job saves is saved once: the other is told once the first is flushed, as
// the history tells one of an earlier import, or, with the history not asked, as already there.
//
// The callback runs on the calling thread: once before each picture is fetched (kFetching) and
// once with its outcome; returning false stops the job after the picture under way. It may
// come a batch later than the fetch, since a picture counts as saved only once flushed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/import/backup_folder.h"
#include "host/import/checksum_manifest.h"
#include "host/import/import_history.h"
#include "host/import/import_layout.h"
#include "host/session/camera_session.h"
#include "host/session/held_bytes.h"
#include "host/session/picture_list.h"

namespace host {

enum class PictureOutcome {
  kFetching,      // about to be fetched
  kSaved,         // saved under path
  kMoved,         // saved under path (or already there), verified, and deleted from the camera
  kStayed,        // saved under path (or already there) but left on the camera: reason says why
  kAlreadyThere,  // a file with the same bytes is already under path
  kKnown,         // the import history has it: not fetched (or, recognised by its bytes, not saved)
  kFailed,        // not saved: reason says why
  kUnknown,       // no picture on the camera has this identifier
  kWouldSave,     // dry run: would be saved under path
  kWouldSkip,     // dry run: would be skipped (reason: already there, or known)
};

// "saved", "moved", ... as scripts see them.
const char* OutcomeName(PictureOutcome outcome);

struct PictureProgress {
  PictureOutcome outcome;
  std::string id;
  std::string name;    // as the camera calls it
  std::string path;    // absolute; empty where there is none
  std::string reason;  // for kFailed, kStayed, kWouldSkip
  size_t done = 0;     // pictures fetched so far
  size_t total = 0;    // pictures asked for
  uint64_t bytesFetched = 0;
};

// The digest of the picture's thumbnail by which the import history tells it from another of
// its name; empty when the camera gives none. held, when given, counts what the plug-in now keeps
// for it.
std::string ThumbnailDigest(AccountItem& item, HeldBytes* held = nullptr);
// The history's fingerprint of a picture: what the importer records and every check looks up.
PictureFingerprint FingerprintOf(const PictureEntry& picture, const std::string& thumbnailDigest);
// The cheap half of the rule below, from the list alone: false means not imported before, and
// only a picture it says true of needs its thumbnail read to tell.
bool MayHaveImportedBefore(ImportHistory& history, const PictureEntry& picture);
// The importer's one rule for a picture imported before: the history knows its identifier, name
// and thumbnail. Without a thumbnail only its bytes could tell, so it does not count as known.
bool ImportedBefore(ImportHistory& history, const PictureEntry& picture,
                    const std::string& thumbnailDigest);

// Returns false to stop.
using PictureCallback = std::function<bool(const PictureProgress&)>;

struct ImportOptions {
  std::string outFolder;  // absolute
  ImportLayout layout = ImportLayout::Flat();
  bool move = false;       // delete from the camera what arrived intact and durable
  bool useHistory = true;  // skip what the history knows, and record what is imported
  bool dryRun = false;     // decide and report, but write, record and delete nothing
  // This run's folder inside outFolder, where the plug-in should download (see RunImport);
  // null: the job makes its own there (or, in a dry run, in the temporary folder).
  RunFolder* runFolder = nullptr;
  // Where the SHA-256 of each picture saved goes (checksum_manifest.h), shared by the calls of one
  // job in several parts (the gallery's); null: the job writes one of its own in outFolder.
  ChecksumManifest* manifest = nullptr;
  // Where every picture saved is copied too (backup_folder.h), outliving the job: the calls of a
  // watch share them. A picture counts as saved, and a move deletes it, only with a copy in each.
  std::vector<BackupFolder*> backups;
};

struct ImportSummary {
  size_t asked = 0;
  size_t saved = 0;
  size_t copied = 0;  // of those saved, copied because no hard link could be made
  size_t alreadyThere = 0;
  size_t known = 0;
  size_t failed = 0;
  size_t unknown = 0;
  size_t moved = 0;
  size_t stayed = 0;
  size_t wouldSave = 0;
  size_t wouldSkip = 0;
  uint64_t bytesSaved = 0;
  double seconds = 0;
  bool stopped = false;  // the callback asked to stop
  std::string busy;      // why the camera could not be had: the job ended early
  // Set when the camera went away during a picture's transfer: that picture failed, the job ended
  // there, and this names it.
  std::string cameraGone;
  std::string setupError;  // why nothing could be done (the output folder, the run folder)
  // Why the output folder took no more pictures (full, read-only): the job stopped there.
  std::string outputError;
  // Why each backup folder that failed during this job took no more pictures; the job went on
  // into the others, and what lacks a copy there is not counted as saved.
  std::vector<std::string> backupErrors;
  std::vector<std::string> warnings;  // the history could not be used, or no longer
  std::string manifest;               // the checksums of what was saved, once there are some
};

ImportSummary ImportPictures(CameraSession& session, const std::vector<std::string>& ids,
                             const ImportOptions& options, ImportHistory& history,
                             const PictureCallback& onPicture);

}  // namespace host
