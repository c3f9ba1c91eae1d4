// What camhost has imported before, so that a later import fetches only new pictures: one SQLite
// database per user, $XDG_STATE_HOME/camhost/history.sqlite (default ~/.local/state/camhost/).
//
// A picture is known before its download by its fingerprint: the camera's identifier and name for
// it (the identifier comes from its folder and name on the card) together with a digest of its
// thumbnail, which the camera makes from the picture's own bytes. So a new picture that reuses an
// old name (the counter wrapped, another card) has another thumbnail and is imported, while the
// user renaming, moving or deleting the earlier copy changes nothing. After a download, a digest
// of the bytes and their size recognise a picture the history has under another fingerprint
// (the same file on another card reader): it is not saved again, and its new fingerprint is kept.
//
// Each row also keeps the picture's SHA-256 as saved, for the user's own checks (camhost verify,
// sha256sum), and which digest function (ContentHash::kFunction) wrote its digests: digests of
// another function are never compared with today's; such a row is checked again instead
// (Recheck), from its saved file.
//
// Where the history cannot be used (a damaged or locked file, a build without SQLite) the import
// goes on without it and fetches everything: a warning, never a lost picture.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/import/content_hash.h"

namespace host {

struct PictureFingerprint {
  std::string id;
  std::string name;
  std::string thumbnail;  // digest of the thumbnail's bytes
};

struct HistoryEntry {
  PictureFingerprint fingerprint;
  std::string content;  // digest of the picture's bytes
  uint64_t size = 0;
  std::string sha256;      // of the bytes as saved; empty in rows of camhost before it kept one
  int digestFunction = 0;  // which ContentHash wrote content and the thumbnail's digest
  std::string camera;      // which camera it came from, as camhost describes it
  std::string path;        // where it was saved
  int64_t importedAt = 0;  // seconds since 1970
};

class ImportHistory {
public:
  // The history at its usual place; never null. When it cannot be used, usable() is false and
  // problem() says why.
  // readOnly (a dry run): never created nor written; a missing file is an empty history.
  static std::unique_ptr<ImportHistory> OpenDefault(bool readOnly = false);
  static std::unique_ptr<ImportHistory> Open(const std::string& path, bool readOnly = false);
  // $XDG_STATE_HOME/camhost/history.sqlite, or the platform's equivalent.
  static std::string DefaultPath();
  // Whether this build keeps a history at all.
  static bool Available();
  ~ImportHistory();
  ImportHistory(const ImportHistory&) = delete;
  ImportHistory& operator=(const ImportHistory&) = delete;

  bool usable() const;
  // Why the history is not used, for a warning; empty while it is.
  const std::string& problem() const { return problem_; }
  const std::string& path() const { return path_; }

  // Indexed lookups: what a card of any size pays per picture stays the same.
  bool Knows(const PictureFingerprint& fingerprint);
  // Whether any picture of this identifier and name was imported: only such a picture can be
  // known, so only its thumbnail needs reading to tell.
  bool MayKnow(const std::string& id, const std::string& name);
  // Whether a picture of this identifier and name was recorded with no thumbnail (none given, or
  // a small picture's first import): only its bytes can tell whether it is this one.
  bool KnowsWithoutThumbnail(const std::string& id, const std::string& name);
  bool KnowsContent(const std::string& content, uint64_t size);
  // Where the picture of this fingerprint was saved: every entry with a path whose bytes (digest
  // and size) are those of an entry of the fingerprint, once a path, the latest first.
  std::vector<HistoryEntry> CopiesOf(const PictureFingerprint& fingerprint);
  // The latest entry with a path of these bytes (digest and size): where they were saved.
  std::optional<HistoryEntry> LatestCopyOf(const std::string& content, uint64_t size);
  // The entries of this size written by another digest function, checked again: each saved file
  // that is still there and reads back with its recorded SHA-256 (or that has none recorded) gets
  // today's digest of it, its thumbnail's digest being unknown until the picture is seen again.
  // digest reads a file. The count of entries brought up to date.
  using FileDigester = std::function<std::optional<FileDigest>(const std::string& path)>;
  size_t Recheck(uint64_t size, const FileDigester& digest);
  // Records a batch in one transaction. False with problem() set when it cannot; the history is
  // then no longer used by this run.
  bool Record(const std::vector<HistoryEntry>& entries);
  // Every entry, oldest first.
  std::optional<std::vector<HistoryEntry>> List();
  // Forgets every entry; the count forgotten.
  std::optional<size_t> Forget();

  struct Database;  // how this build keeps it

private:
  ImportHistory(std::string path, std::unique_ptr<Database> database, std::string problem);

  std::string path_;
  std::unique_ptr<Database> database_;
  std::string problem_;
};

}  // namespace host
