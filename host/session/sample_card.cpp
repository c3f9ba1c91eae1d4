#include "host/session/sample_card.h"

#include <filesystem>
#include <iostream>

#include "host/os/host_os.h"
#include "host/session/install_places.h"

namespace host {

namespace fs = std::filesystem;

std::string SampleCardFolder() {
  // An installed camhost's folder is the system's or shared, and is left as it was installed.
  if (FindInstallPlaces().installed) {
    // Empty, and so refused, for a user the system cannot name a folder of its own for.
    const std::string cache = UserCacheFolder();
    return cache.empty() ? cache : cache + "/camhost/sample-card";
  }
  return ExecutableDirectory() + "/sample-card";
}

bool EnsureSampleCard(const std::string& folder, const std::string& generator, std::string& error) {
  // The card, camhost's folder above it and the cache folder above that are the user's own, and
  // no link but one of the user's own at the top is followed: another user's link would lead
  // delete-all to pictures that are not the sample card's.
  if (folder.empty()) {
    error = "no folder of this user's is known for the sample card";
    return false;
  }
  const fs::path card(folder);
  std::error_code code;
  fs::create_directories(card.parent_path().parent_path().parent_path(), code);
  if (!MakeOwnFolder(card.parent_path().parent_path().string(), true, error) ||
      !MakeOwnFolder(card.parent_path().string(), false, error)) {
    error = "the sample card's folder cannot be used: " + error;
    return false;
  }
  if (fs::exists(fs::symlink_status(card, code))) {
    if (MakeOwnFolder(folder, false, error)) return true;
    error = "the sample card cannot be used: " + error;
    return false;
  }
  if (!fs::exists(generator, code)) {
    error = "the sample card generator is not built: " + generator;
    return false;
  }
  const std::string fresh = folder + ".new-" + ProcessTag();
  fs::remove_all(fresh, code);
  if (!fs::create_directory(fresh, code)) {
    error = "cannot make " + fresh + ": " + code.message();
    return false;
  }
  // Laid out as a camera writes its card: DCIM/100SIMCM/.
  int status = RunProgram(generator, {"--dcim", fresh}, error);
  if (status != 0) {
    if (status > 0) error = generator + " failed (exit code " + std::to_string(status) + ")";
    fs::remove_all(fresh, code);
    return false;
  }
  fs::rename(fresh, folder, code);
  if (code) {
    // Another run may have put its card there first; that one is as good.
    fs::remove_all(fresh, code);
    if (!fs::is_directory(fs::symlink_status(folder, code))) {
      error = "cannot make the sample card " + folder;
      return false;
    }
    return true;
  }
  std::cerr << "camhost: made the sample card " << folder << "\n";
  return true;
}

}  // namespace host
