// How camhost names the run folders it makes in an output folder, shared by every system's layer,
// so that a run recognises the folders of others and nothing else.
#pragma once

#include <string>

namespace host {

inline constexpr char kRunFolderPrefix[] = ".camhost-";
inline constexpr char kRunLockFileName[] = "lock";

// ".camhost-<process>-<attempt>"
inline std::string RunFolderName(const std::string& processTag, int attempt) {
  return kRunFolderPrefix + processTag + "-" + std::to_string(attempt);
}

inline bool IsRunFolderName(const std::string& name) {
  const std::string prefix = kRunFolderPrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = name.substr(prefix.size());
  const size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size()) return false;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (i != dash && (rest[i] < '0' || rest[i] > '9')) return false;
  }
  return true;
}

}  // namespace host
