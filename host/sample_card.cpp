#include "host/sample_card.h"

#include <filesystem>
#include <iostream>

#include "host/host_os.h"
#include "host/install_places.h"

namespace host {

namespace fs = std::filesystem;

std::string SampleCardFolder() {
  // An installed camhost's folder is the system's or shared, and is left as it was installed.
  if (FindInstallPlaces().installed) return UserCacheFolder() + "/camhost/sample-card";
  return ExecutableDirectory() + "/sample-card";
}

bool EnsureSampleCard(const std::string& folder, const std::string& generator, std::string& error) {
  std::error_code code;
  if (fs::is_directory(folder, code)) return true;
  if (!fs::exists(generator, code)) {
    error = "the sample card generator is not built: " + generator;
    return false;
  }
  const std::string fresh = folder + ".new-" + ProcessTag();
  fs::remove_all(fresh, code);
  if (!fs::create_directories(fresh, code)) {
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
    if (!fs::is_directory(folder, code)) {
      error = "cannot make the sample card " + folder;
      return false;
    }
    return true;
  }
  std::cerr << "camhost: made the sample card " << folder << "\n";
  return true;
}

}  // namespace host
