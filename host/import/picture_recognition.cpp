#include "host/import/picture_recognition.h"

#include <ctime>
#include <optional>

#include "host/import/content_hash.h"
#include "host/import/import_job.h"

namespace host {

bool RecognisedBefore(ImportHistory& history, AccountItem& item, const PictureEntry& picture,
                      const std::string& thumbnailDigest, const std::string& camera,
                      HeldBytes* held) {
  if (ImportedBefore(history, picture, thumbnailDigest)) return true;
  // A camera that gives no thumbnail is told by nothing but a download, which an import makes.
  if (thumbnailDigest.empty() || !history.KnowsWithoutThumbnail(picture.id, picture.name)) {
    return false;
  }
  int result = -1;
  int word = 0;
  const std::string download = ReadHostText(
      [&](char* buffer, int size) { result = item.GetImageFile(buffer, size, 1, &word, 0, 0); });
  if (result != 0 || download.empty()) return false;
  const std::optional<FileDigest> digest = DigestFile(download);
  if (!digest) return false;
  if (held != nullptr) held->Add(digest->size);
  if (!history.KnowsContent(digest->hash, digest->size)) return false;
  HistoryEntry entry;
  entry.fingerprint = FingerprintOf(picture, thumbnailDigest);
  entry.content = digest->hash;
  entry.size = digest->size;
  entry.sha256 = digest->sha256;
  entry.camera = camera;
  entry.importedAt = static_cast<int64_t>(std::time(nullptr));
  // Only a shortcut for the next check: the answer stands without it.
  history.Record({entry});
  return true;
}

}  // namespace host
