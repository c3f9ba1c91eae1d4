// A build without SQLite (Windows: Debian has no libsqlite3 for mingw) keeps no import history:
// every import fetches every picture it is asked for, and says why.
#include "host/import/import_history.h"

namespace host {
namespace {

constexpr char kUnavailable[] =
    "the import history is not available in this build (it has no SQLite): every picture is "
    "imported";

}  // namespace

struct ImportHistory::Database {};

bool ImportHistory::Available() { return false; }
std::string ImportHistory::DefaultPath() { return {}; }

std::unique_ptr<ImportHistory> ImportHistory::OpenDefault(bool) { return Open({}); }

std::unique_ptr<ImportHistory> ImportHistory::Open(const std::string& path, bool) {
  return std::unique_ptr<ImportHistory>(new ImportHistory(path, nullptr, kUnavailable));
}

ImportHistory::ImportHistory(std::string path, std::unique_ptr<Database> database,
                             std::string problem)
    : path_(std::move(path)), database_(std::move(database)), problem_(std::move(problem)) {}

ImportHistory::~ImportHistory() = default;

bool ImportHistory::usable() const { return false; }
bool ImportHistory::Knows(const PictureFingerprint&) { return false; }
bool ImportHistory::MayKnow(const std::string&, const std::string&) { return false; }
bool ImportHistory::KnowsWithoutThumbnail(const std::string&, const std::string&) { return false; }
bool ImportHistory::KnowsContent(const std::string&, uint64_t) { return false; }
std::vector<HistoryEntry> ImportHistory::CopiesOf(const PictureFingerprint&) { return {}; }
std::optional<HistoryEntry> ImportHistory::LatestCopyOf(const std::string&, uint64_t) {
  return std::nullopt;
}
size_t ImportHistory::Recheck(uint64_t, const FileDigester&) { return 0; }
bool ImportHistory::Record(const std::vector<HistoryEntry>&) { return false; }
std::optional<std::vector<HistoryEntry>> ImportHistory::List() { return std::nullopt; }
std::optional<size_t> ImportHistory::Forget() { return std::nullopt; }

}  // namespace host
