#include "host/import/import_destination.h"

#include <filesystem>
#include <vector>

namespace host {
namespace {

namespace fs = std::filesystem;

// The nearest of path and the folders above it that exists, with its links resolved.
fs::path ExistingRealPath(const fs::path& path) {
  std::error_code code;
  for (fs::path candidate = path.lexically_normal();; candidate = candidate.parent_path()) {
    fs::path real = fs::canonical(candidate, code);
    if (!code) return real;
    if (candidate == candidate.parent_path()) return candidate;
  }
}

// The folders a name under path passes through: each folder above every part of the path, once
// that part's links are resolved, from the root down.
std::vector<fs::path> FoldersOnTheWay(const fs::path& path) {
  std::vector<fs::path> folders;
  std::set<fs::path> seen;
  fs::path prefix;
  for (const fs::path& part : path.lexically_normal()) {
    prefix /= part;
    std::error_code code;
    const fs::path real = fs::canonical(prefix, code);
    if (code) break;  // not made yet: nothing of anyone's there
    std::vector<fs::path> above;
    for (fs::path folder = real;; folder = folder.parent_path()) {
      above.push_back(folder);
      if (folder == folder.parent_path()) break;
    }
    for (auto folder = above.rbegin(); folder != above.rend(); ++folder) {
      if (seen.insert(*folder).second) folders.push_back(*folder);
    }
  }
  return folders;
}

}  // namespace

CardFolder::CardFolder(std::string folder) : folder_(std::move(folder)) {
  if (!folder_.empty()) identity_ = IdentityOf(folder_);
}

bool CardFolder::Holds(const std::string& path) const {
  if (!identity_) return false;
  // Compared by identity, not by name: a link or a second mount of the card names it otherwise.
  std::error_code code;
  const fs::path absolute = fs::absolute(path, code);
  for (fs::path folder = ExistingRealPath(code ? fs::path(path) : absolute);;
       folder = folder.parent_path()) {
    if (IdentityOf(folder.string()) == identity_) return true;
    if (folder == folder.parent_path()) return false;
  }
}

bool CardFolder::IsCardFile(const std::string& path) const {
  if (!identity_) return false;
  const std::optional<FileIdentity> file = IdentityOf(path);
  if (!file) return false;
  if (!files_) {
    // Every regular file, whether or not the camera lists it: none of them is a saved copy.
    files_.emplace();
    std::error_code code;
    for (auto it = fs::recursive_directory_iterator(folder_, code);
         !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
      std::error_code entry;  // one file that cannot be looked at ends nothing
      if (it->is_symlink(entry) || !it->is_regular_file(entry)) continue;
      if (std::optional<FileIdentity> each = IdentityOf(it->path().string())) files_->insert(*each);
    }
  }
  return files_->contains(*file);
}

std::string DestinationProblem(const CardFolder& card, const std::string& folder) {
  if (card.Holds(folder)) {
    return "the folder " + folder + " is on the camera's card " + card.path() +
           ", which the pictures come from";
  }
  for (const fs::path& each : FoldersOnTheWay(folder)) {
    std::string reason;
    if (OthersCanEmptyFolder(each.string(), reason)) {
      return "the folder " + each.string() + " could be emptied by another user: " + reason +
             (each == fs::path(folder) ? "" : " (on the way to " + folder + ")");
    }
  }
  return {};
}

}  // namespace host
