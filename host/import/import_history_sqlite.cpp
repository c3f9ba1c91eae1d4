// The import history in SQLite. Lookups use the table's indexes; a batch of pictures is recorded
// in one transaction, so a card of thousands pays a few commits.
#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>

#include "host/import/import_history.h"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr char kHistoryFileName[] = "history.sqlite";
// Another camhost recording its batch holds the file for milliseconds; a longer hold is a lock.
constexpr int kBusyMilliseconds = 3000;
// 1: the table; 2: each picture's SHA-256 and the digest function of each row.
constexpr int kSchemaVersion = 2;

// Each step brings a file of the version before it to its own, in the transaction that reads the
// version, so that two camhosts opening an old file at once change it once.
constexpr const char* kSchemaSteps[kSchemaVersion] = {
    "CREATE TABLE IF NOT EXISTS imported ("
    "  picture_id TEXT NOT NULL, name TEXT NOT NULL, thumbnail TEXT NOT NULL,"
    "  content TEXT NOT NULL, size INTEGER NOT NULL, camera TEXT NOT NULL,"
    "  path TEXT NOT NULL, imported_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS imported_by_fingerprint ON imported (picture_id, name, thumbnail);"
    "CREATE INDEX IF NOT EXISTS imported_by_content ON imported (content, size);",
    // Every row before was written by the first digest function.
    "ALTER TABLE imported ADD COLUMN sha256 TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE imported ADD COLUMN digest_function INTEGER NOT NULL DEFAULT 1;"
    // For the rows of an older function a picture's size may match (Recheck).
    "CREATE INDEX IF NOT EXISTS imported_by_size ON imported (size);",
};
// A write-ahead log with NORMAL flushing: a batch's commit costs no flush of its own (the log is
// flushed when it is folded into the file), and a crash loses at most the last batches' entries,
// never the database: those pictures are fetched again and found already there.
constexpr char kJournal[] = "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;";

struct Statement {
  sqlite3_stmt* statement = nullptr;
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { Finalize(); }
  void Finalize() {
    sqlite3_finalize(statement);
    statement = nullptr;
  }
};

void Bind(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string Column(sqlite3_stmt* statement, int index) {
  const unsigned char* text = sqlite3_column_text(statement, index);
  return text == nullptr ? std::string()
                         : std::string(reinterpret_cast<const char*>(text),
                                       static_cast<size_t>(sqlite3_column_bytes(statement, index)));
}

constexpr char kEntryColumns[] =
    "picture_id, name, thumbnail, content, size, camera, path, imported_at, sha256, "
    "digest_function";

// A row of kEntryColumns, or of the first version's columns where kept is false.
HistoryEntry ReadEntry(sqlite3_stmt* statement, bool kept) {
  HistoryEntry entry;
  entry.fingerprint = {Column(statement, 0), Column(statement, 1), Column(statement, 2)};
  entry.content = Column(statement, 3);
  entry.size = static_cast<uint64_t>(sqlite3_column_int64(statement, 4));
  entry.camera = Column(statement, 5);
  entry.path = Column(statement, 6);
  entry.importedAt = sqlite3_column_int64(statement, 7);
  entry.sha256 = kept ? Column(statement, 8) : std::string();
  entry.digestFunction = kept ? sqlite3_column_int(statement, 9) : 1;
  return entry;
}

}  // namespace

struct ImportHistory::Database {
  sqlite3* connection = nullptr;
  Statement knows;
  Statement mayKnow;
  Statement withoutThumbnail;
  Statement knowsContent;
  Statement insert;
  Statement copies;
  Statement latestCopy;
  Statement older;
  Statement recheck;
  // Whether rows of another digest function may be there, so that only then each new picture
  // looks for them.
  bool hasOlder = false;
  // The file's version as opened: a read-only one is not brought up to date.
  int version = 0;
  ~Database() {
    knows.Finalize();
    mayKnow.Finalize();
    withoutThumbnail.Finalize();
    knowsContent.Finalize();
    insert.Finalize();
    copies.Finalize();
    latestCopy.Finalize();
    older.Finalize();
    recheck.Finalize();
    sqlite3_close(connection);
  }
  std::string Error(const std::string& what) const {
    return what + ": " + (connection != nullptr ? sqlite3_errmsg(connection) : "out of memory");
  }
  bool Prepare(Statement& statement, const std::string& sql) {
    return sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement.statement, nullptr) ==
           SQLITE_OK;
  }
  bool ReadVersion(int& found) {
    Statement version;
    if (!Prepare(version, "PRAGMA user_version") || sqlite3_step(version.statement) != SQLITE_ROW)
      return false;
    found = sqlite3_column_int(version.statement, 0);
    return true;
  }
  // Brings the file up to kSchemaVersion, from found, which it sets to what the file has then.
  bool Upgrade(int& found, std::string& why) {
    auto failed = [&](const std::string& what) {
      why = Error(what);
      sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
      return false;
    };
    if (sqlite3_exec(connection, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
      return failed("begin");
    // Again inside the transaction: another camhost may have done it meanwhile.
    if (!ReadVersion(found)) return failed("read");
    for (int step = found; step < kSchemaVersion; ++step) {
      if (sqlite3_exec(connection, kSchemaSteps[step], nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed("set up");
    }
    const std::string setVersion = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
    if (found < kSchemaVersion &&
        sqlite3_exec(connection, setVersion.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      return failed("set up");
    if (sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      return failed("commit");
    found = kSchemaVersion;
    return true;
  }
};

bool ImportHistory::Available() { return true; }

std::string ImportHistory::DefaultPath() {
  // The XDG rule: a relative XDG_STATE_HOME is ignored.
  const char* state = std::getenv("XDG_STATE_HOME");
  fs::path folder;
  if (state != nullptr && state[0] == '/') {
    folder = state;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    folder = fs::path(home) / ".local" / "state";
  } else {
    return {};
  }
  return (folder / "camhost" / kHistoryFileName).string();
}

std::unique_ptr<ImportHistory> ImportHistory::OpenDefault(bool readOnly) {
  const std::string path = DefaultPath();
  if (path.empty()) {
    return std::unique_ptr<ImportHistory>(
        new ImportHistory({}, nullptr, "there is no home folder (HOME) for the import history"));
  }
  return Open(path, readOnly);
}

std::unique_ptr<ImportHistory> ImportHistory::Open(const std::string& path, bool readOnly) {
  auto unusable = [&](const std::string& why) {
    return std::unique_ptr<ImportHistory>(
        new ImportHistory(path, nullptr, "the import history " + path + " cannot be used: " + why));
  };
  std::error_code code;
  if (readOnly && !fs::exists(path, code)) {
    // Nothing imported yet: an empty history in memory, so that nothing is made on disk.
    return Open(":memory:", false);
  }
  if (!readOnly && fs::path(path).has_parent_path()) {
    fs::create_directories(fs::path(path).parent_path(), code);
  }
  if (code) return unusable(code.message());
  auto database = std::make_unique<Database>();
  const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (sqlite3_open_v2(path.c_str(), &database->connection, flags, nullptr) != SQLITE_OK) {
    return unusable(database->Error("open"));
  }
  sqlite3_busy_timeout(database->connection, kBusyMilliseconds);
  // Reading the version reads the header: a file that is not a database fails here.
  int found = 0;
  if (!database->ReadVersion(found)) return unusable(database->Error("read"));
  if (found > kSchemaVersion) {
    return unusable("it was made by a newer camhost (version " + std::to_string(found) + ")");
  }
  // Where the log cannot be kept (some network file systems) the usual journal stays.
  if (!readOnly) sqlite3_exec(database->connection, kJournal, nullptr, nullptr, nullptr);
  if (found < kSchemaVersion && !readOnly) {
    std::string why;
    if (!database->Upgrade(found, why)) return unusable(why);
  }
  database->version = found;
  // A file of the first version, read only (a dry run), holds rows of the first function alone.
  // '+': never looked up by it, which tells little; the other indexes tell the rows apart.
  const std::string current =
      found >= 2 ? " AND +digest_function = " + std::to_string(ContentHash::kFunction) : "";
  if (!database->Prepare(database->knows,
                         "SELECT 1 FROM imported WHERE picture_id = ?1 AND name = ?2 AND "
                         "thumbnail = ?3" +
                             current + " LIMIT 1") ||
      !database->Prepare(database->mayKnow,
                         "SELECT 1 FROM imported WHERE picture_id = ?1 AND name = ?2 LIMIT 1") ||
      !database->Prepare(database->withoutThumbnail,
                         "SELECT 1 FROM imported WHERE picture_id = ?1 AND name = ?2 AND "
                         "thumbnail = '' LIMIT 1") ||
      !database->Prepare(
          database->knowsContent,
          "SELECT 1 FROM imported WHERE content = ?1 AND size = ?2" + current + " LIMIT 1")) {
    return unusable(database->Error("prepare"));
  }
  if (found >= 2) {
    if (!database->Prepare(
            database->insert,
            "INSERT INTO imported (picture_id, name, thumbnail, content, size, camera, path, "
            "imported_at, sha256, digest_function) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
            "?10)") ||
        !database->Prepare(database->copies,
                           "SELECT " + std::string(kEntryColumns) +
                               " FROM imported WHERE path <> ''" + current +
                               " AND (content, size) IN (SELECT content, size FROM imported "
                               "WHERE picture_id = ?1 AND name = ?2 AND thumbnail = ?3" +
                               current + ") ORDER BY imported_at DESC, rowid DESC") ||
        !database->Prepare(database->latestCopy,
                           "SELECT " + std::string(kEntryColumns) +
                               " FROM imported WHERE content = ?1 AND size = ?2 AND path <> ''" +
                               current + " ORDER BY imported_at DESC, rowid DESC LIMIT 1") ||
        !database->Prepare(database->older,
                           "SELECT rowid, path, sha256 FROM imported WHERE digest_function <> " +
                               std::to_string(ContentHash::kFunction) +
                               " AND size = ?1 AND path <> ''") ||
        !database->Prepare(database->recheck,
                           "UPDATE imported SET content = ?1, sha256 = ?2, thumbnail = '', "
                           "digest_function = " +
                               std::to_string(ContentHash::kFunction) + " WHERE rowid = ?3")) {
      return unusable(database->Error("prepare"));
    }
    Statement anyOlder;
    database->hasOlder =
        database->Prepare(anyOlder, "SELECT 1 FROM imported WHERE digest_function <> " +
                                        std::to_string(ContentHash::kFunction) + " LIMIT 1") &&
        sqlite3_step(anyOlder.statement) == SQLITE_ROW;
  }
  return std::unique_ptr<ImportHistory>(new ImportHistory(path, std::move(database), {}));
}

ImportHistory::ImportHistory(std::string path, std::unique_ptr<Database> database,
                             std::string problem)
    : path_(std::move(path)), database_(std::move(database)), problem_(std::move(problem)) {}

ImportHistory::~ImportHistory() = default;

bool ImportHistory::usable() const { return database_ != nullptr; }

bool ImportHistory::Knows(const PictureFingerprint& fingerprint) {
  if (!database_) return false;
  sqlite3_stmt* statement = database_->knows.statement;
  sqlite3_reset(statement);
  Bind(statement, 1, fingerprint.id);
  Bind(statement, 2, fingerprint.name);
  Bind(statement, 3, fingerprint.thumbnail);
  const int result = sqlite3_step(statement);
  sqlite3_reset(statement);
  return result == SQLITE_ROW;
}

bool ImportHistory::MayKnow(const std::string& id, const std::string& name) {
  if (!database_) return false;
  sqlite3_stmt* statement = database_->mayKnow.statement;
  sqlite3_reset(statement);
  Bind(statement, 1, id);
  Bind(statement, 2, name);
  const int result = sqlite3_step(statement);
  sqlite3_reset(statement);
  return result == SQLITE_ROW;
}

bool ImportHistory::KnowsWithoutThumbnail(const std::string& id, const std::string& name) {
  if (!database_) return false;
  sqlite3_stmt* statement = database_->withoutThumbnail.statement;
  sqlite3_reset(statement);
  Bind(statement, 1, id);
  Bind(statement, 2, name);
  const int result = sqlite3_step(statement);
  sqlite3_reset(statement);
  return result == SQLITE_ROW;
}

bool ImportHistory::KnowsContent(const std::string& content, uint64_t size) {
  if (!database_) return false;
  sqlite3_stmt* statement = database_->knowsContent.statement;
  sqlite3_reset(statement);
  Bind(statement, 1, content);
  sqlite3_bind_int64(statement, 2, static_cast<sqlite3_int64>(size));
  const int result = sqlite3_step(statement);
  sqlite3_reset(statement);
  return result == SQLITE_ROW;
}

bool ImportHistory::Record(const std::vector<HistoryEntry>& entries) {
  if (!database_ || entries.empty()) return database_ != nullptr;
  sqlite3* connection = database_->connection;
  auto fail = [&](const std::string& what) {
    problem_ = "the import history " + path_ + " cannot be written: " + database_->Error(what);
    sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    database_.reset();
    return false;
  };
  if (sqlite3_exec(connection, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail("begin");
  }
  sqlite3_stmt* insert = database_->insert.statement;
  for (const HistoryEntry& entry : entries) {
    sqlite3_reset(insert);
    Bind(insert, 1, entry.fingerprint.id);
    Bind(insert, 2, entry.fingerprint.name);
    Bind(insert, 3, entry.fingerprint.thumbnail);
    Bind(insert, 4, entry.content);
    sqlite3_bind_int64(insert, 5, static_cast<sqlite3_int64>(entry.size));
    Bind(insert, 6, entry.camera);
    Bind(insert, 7, entry.path);
    sqlite3_bind_int64(insert, 8, entry.importedAt);
    Bind(insert, 9, entry.sha256);
    sqlite3_bind_int(insert, 10, ContentHash::kFunction);
    if (sqlite3_step(insert) != SQLITE_DONE) return fail("insert");
  }
  sqlite3_reset(insert);
  if (sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail("commit");
  }
  return true;
}

std::optional<std::vector<HistoryEntry>> ImportHistory::List() {
  if (!database_) return std::nullopt;
  Statement all;
  const bool kept = database_->version >= 2;
  if (!database_->Prepare(all, "SELECT " +
                                   std::string(kept ? kEntryColumns
                                                    : "picture_id, name, thumbnail, content, "
                                                      "size, camera, path, imported_at") +
                                   " FROM imported ORDER BY rowid")) {
    problem_ = database_->Error("read");
    return std::nullopt;
  }
  std::vector<HistoryEntry> entries;
  int result = SQLITE_ROW;
  while ((result = sqlite3_step(all.statement)) == SQLITE_ROW) {
    entries.push_back(ReadEntry(all.statement, kept));
  }
  if (result != SQLITE_DONE) {
    problem_ = database_->Error("read");
    return std::nullopt;
  }
  return entries;
}

std::vector<HistoryEntry> ImportHistory::CopiesOf(const PictureFingerprint& fingerprint) {
  std::vector<HistoryEntry> copies;
  if (!database_ || database_->copies.statement == nullptr) return copies;
  sqlite3_stmt* statement = database_->copies.statement;
  sqlite3_reset(statement);
  Bind(statement, 1, fingerprint.id);
  Bind(statement, 2, fingerprint.name);
  Bind(statement, 3, fingerprint.thumbnail);
  std::set<std::string> paths;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    HistoryEntry entry = ReadEntry(statement, true);
    // The same copy found again by a later import ("already there") counts once, as first
    // recorded with its SHA-256.
    if (paths.insert(entry.path).second) {
      copies.push_back(std::move(entry));
    } else if (!entry.sha256.empty()) {
      for (HistoryEntry& kept : copies) {
        if (kept.path == entry.path && kept.sha256.empty()) kept.sha256 = entry.sha256;
      }
    }
  }
  sqlite3_reset(statement);
  return copies;
}

std::optional<HistoryEntry> ImportHistory::LatestCopyOf(const std::string& content, uint64_t size) {
  if (!database_ || database_->latestCopy.statement == nullptr) return std::nullopt;
  sqlite3_stmt* statement = database_->latestCopy.statement;
  sqlite3_reset(statement);
  Bind(statement, 1, content);
  sqlite3_bind_int64(statement, 2, static_cast<sqlite3_int64>(size));
  std::optional<HistoryEntry> latest;
  if (sqlite3_step(statement) == SQLITE_ROW) latest = ReadEntry(statement, true);
  sqlite3_reset(statement);
  return latest;
}

size_t ImportHistory::Recheck(uint64_t size, const FileDigester& digest) {
  if (!database_ || !database_->hasOlder) return 0;
  struct Older {
    sqlite3_int64 row;
    std::string path;
    std::string sha256;
  };
  std::vector<Older> older;
  sqlite3_stmt* find = database_->older.statement;
  sqlite3_reset(find);
  sqlite3_bind_int64(find, 1, static_cast<sqlite3_int64>(size));
  while (sqlite3_step(find) == SQLITE_ROW) {
    older.push_back({sqlite3_column_int64(find, 0), Column(find, 1), Column(find, 2)});
  }
  sqlite3_reset(find);
  size_t updated = 0;
  sqlite3_stmt* update = database_->recheck.statement;
  for (const Older& row : older) {
    const std::optional<FileDigest> now = digest(row.path);
    // A copy that is gone, or was changed since it was saved, says nothing of the picture.
    if (!now || now->size != size || (!row.sha256.empty() && row.sha256 != now->sha256)) continue;
    sqlite3_reset(update);
    Bind(update, 1, now->hash);
    Bind(update, 2, now->sha256);
    sqlite3_bind_int64(update, 3, row.row);
    if (sqlite3_step(update) == SQLITE_DONE) ++updated;
  }
  sqlite3_reset(update);
  return updated;
}

std::optional<size_t> ImportHistory::Forget() {
  if (!database_) return std::nullopt;
  if (sqlite3_exec(database_->connection, "DELETE FROM imported", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    problem_ = database_->Error("forget");
    return std::nullopt;
  }
  return static_cast<size_t>(sqlite3_changes(database_->connection));
}

}  // namespace host
