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

}  // namespace camhost_test
