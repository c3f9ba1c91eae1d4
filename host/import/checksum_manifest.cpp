/*
 * Writes a run's checksum lines to a file that is made only when the first entries come. Append
 * calls Create while path_ is empty, then reuses path_ for every later batch, adding to the end
 * and flushing to disk before it returns true. The start time is turned into text once, in the
 * constructor, so the name does not depend on when the first batch arrives.
 */
#include "host/import/checksum_manifest.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "host/os/host_os.h"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr char kManifestFolder[] = ".camhost/checksums";
constexpr char kManifestExtension[] = ".sha256";
// Runs that begin in the same second get "-2", "-3", ...
constexpr int kMaxSameSecond = 1000;

std::string Stamp(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  // localtime's result is shared by every thread: the gallery imports on a thread of its own.
  static std::mutex shared;
  std::tm fields{};
  {
    std::lock_guard lock(shared);
    if (const std::tm* local = std::localtime(&seconds)) fields = *local;
  }
  char text[32];
  // No ':' in it: Windows takes none in a file name.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%S", &fields);
  return text;
}

}  // namespace

// The name is escaped in one pass, so a backslash added for a newline is not escaped again. For
// the name a\b the line is a backslash, the digest, two spaces and a\\b.
std::string ChecksumLine(const std::string& sha256, const std::string& name) {
  std::string escaped;
  bool escapes = false;
  for (const char c : name) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        escapes = true;
        break;
      case '\n':
        escaped += "\\n";
        escapes = true;
        break;
      case '\r':
        escaped += "\\r";
        escapes = true;
        break;
      default:
        escaped += c;
    }
  }
  return (escapes ? "\\" : "") + sha256 + "  " + escaped + "\n";
}

ChecksumManifest::ChecksumManifest(std::string root, std::chrono::system_clock::time_point started)
    : root_(std::move(root)), stamp_(Stamp(started)) {}

std::string ChecksumManifest::FolderFor(const std::string& root) {
  return (fs::path(root) / kManifestFolder).string();
}

bool ChecksumManifest::Create(std::string& error) {
  const fs::path folder = FolderFor(root_);
  std::vector<fs::path> made;
  std::error_code code;
  // The missing folders are noted before create_directories, since afterwards new ones cannot be
  // told from old. Under an existing /p with neither folder, made holds /p/.camhost/checksums,
  // then /p/.camhost; the flushes below go to the parent of each, where its name is kept.
  for (fs::path each = folder; each != fs::path(root_) && !fs::exists(each, code);
       each = each.parent_path()) {
    made.push_back(each);
  }
  fs::create_directories(folder, code);
  if (code) {
    error = "cannot make " + folder.string() + ": " + code.message();
    return false;
  }
  for (int attempt = 1; attempt <= kMaxSameSecond; ++attempt) {
    const fs::path candidate =
        folder /
        (stamp_ + (attempt == 1 ? "" : "-" + std::to_string(attempt)) + kManifestExtension);
    // Looks at the name itself without following a link, so even a broken link counts as taken and
    // the next number is tried.
    if (fs::exists(fs::symlink_status(candidate, code))) continue;
    // Opened to append and closed at once: this makes the file without emptying one that appeared
    // since the check. The look at the file that follows is what tells whether it worked.
    std::ofstream(candidate, std::ios::binary | std::ios::app);
    if (!fs::is_regular_file(candidate, code)) {
      error = "cannot write " + candidate.string();
      return false;
    }
    path_ = candidate.string();
    break;
  }
  if (path_.empty()) {
    error = "no free name for this run's manifest in " + folder.string();
    return false;
  }
  // Its name, and the folders made for it, survive a crash like the pictures'.
  for (const fs::path& each : made) {
    if (!FlushFolderEntries(each.parent_path().string(), error)) return false;
  }
  return FlushFolderEntries(folder.string(), error);
}

bool ChecksumManifest::Append(const std::vector<Entry>& entries, std::string& error) {
  if (entries.empty()) return true;
  if (path_.empty() && !Create(error)) return false;
  const fs::path folder = fs::path(path_).parent_path();
  std::string lines;
  for (const Entry& entry : entries) {
    // Relative to the manifest's folder, not the root: with root /p, the picture /p/2026/a.jpg
    // becomes ../../2026/a.jpg.
    lines += ChecksumLine(entry.sha256,
                          fs::path(entry.path).lexically_relative(folder).generic_string());
  }
  {
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
    // Pushes the buffered bytes out, so that a failed write shows in the stream's state before it
    // is tested.
    out.flush();
    if (!out) {
      error = "cannot write " + path_;
      return false;
    }
  }
  return FlushFiles(folder.string(), {path_}, error);
}

}  // namespace host
