#pragma once
// What a user sees under a folder that camhost wrote to: camhost keeps its own files in hidden
// folders, which a test of what an import left behind passes over.
#include <filesystem>
#include <vector>

namespace camhost_test {

// Every entry under the folder but the hidden ones and what they hold; nothing for no folder.
inline std::vector<std::filesystem::directory_entry> VisibleEntriesUnder(
    const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<fs::directory_entry> entries;
  if (!fs::exists(folder)) return entries;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path().filename().string()[0] == '.') {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    entries.push_back(*it);
  }
  return entries;
}

// Where every import that saved a picture leaves its checksum manifests (OUT/.camhost/checksums),
// which stay by design: a folder of what imports saved, not a leftover.
inline constexpr char kChecksumsFolder[] = ".camhost";

// Whether the folder's checksum folder holds the manifests alone (.sha256 files, nothing
// half-written or temporary beside them).
inline bool OnlyManifestsIn(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path kept = folder / kChecksumsFolder;
  std::error_code code;
  for (const fs::directory_entry& entry : fs::directory_iterator(kept, code)) {
    if (entry.path().filename() != "checksums" || !entry.is_directory()) return false;
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(kept / "checksums", code)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".sha256") return false;
  }
  return !code;
}

}  // namespace camhost_test
