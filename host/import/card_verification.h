// "Can I format this card?": every picture on the camera accounted for against the import
// history. A picture the history knows (by the importer's own rule, ImportedBefore) has its copies
// read and hashed again, and counts as safe only when one of them still has the SHA-256 recorded
// when it was saved; a picture whose copies are all gone or changed, or one never saved, does not.
// Shared by camhost verify and the gallery.
//
//   CardVerification verdict = VerifyCard(session, *history, {}, onProgress);
//   if (verdict.CanFormat()) ...
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/import/import_history.h"
#include "host/session/camera_session.h"
#include "host/session/picture_list.h"

namespace host {

enum class CopyState {
  kChecked,     // reads back with the recorded checksum
  kDiffers,     // there, with other bytes
  kGone,        // no file there any more
  kUnreadable,  // there, but cannot be read
};

struct CopyCheck {
  std::string path;
  int64_t importedAt = 0;  // seconds since 1970
  std::string camera;
  CopyState state = CopyState::kGone;
};

enum class PictureVerdict {
  kChecked,     // a copy reads back equal
  kCopyLost,    // saved before, but every copy counted is gone or differs
  kNeverSaved,  // the history does not know it (or the camera gives nothing to tell it by)
};

struct PictureVerification {
  PictureEntry picture;
  PictureVerdict verdict = PictureVerdict::kNeverSaved;
  std::vector<CopyCheck> copies;  // those counted, the latest first
};

struct CardVerification {
  std::vector<PictureVerification> pictures;
  size_t checked = 0;
  size_t copyLost = 0;
  size_t neverSaved = 0;
  // Why no verdict could be had (a busy camera, a history that cannot be read): nothing can be
  // formatted then.
  std::string problem;

  bool CanFormat() const { return problem.empty() && checked == pictures.size(); }
  // The verdict in one line: "the card can be formatted: all 120 pictures have a checked copy".
  std::string Summary() const;
};

struct VerifyOptions {
  // Only copies under these folders (absolute) count; none given: copies anywhere.
  std::vector<std::string> folders;
  // Files hashed at once: the copies are read in parallel, the camera's side is one at a time.
  unsigned readers = 0;  // 0: as many as the machine has cores, up to 8
};

// stage is "reading the camera" or "reading the copies"; returns false to stop (the verdict then
// has problem set).
using VerifyProgress =
    std::function<bool(const char* stage, size_t done, size_t total, const std::string& name)>;

CardVerification VerifyCard(CameraSession& session, ImportHistory& history,
                            const VerifyOptions& options, const VerifyProgress& onProgress);

// "checked", "copy-lost", "never-saved"; "checked", "differs", "gone", "unreadable".
const char* VerdictName(PictureVerdict verdict);
const char* CopyStateName(CopyState state);

}  // namespace host
