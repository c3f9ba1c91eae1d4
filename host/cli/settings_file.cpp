/*
 * Keeps the default import folder and layout in a small JSON file in the user's configuration
 * folder. Reading goes from file checks through JSON parsing to FromJson, and a failure leaves the
 * settings empty with a message saying why. Writing applies the same Check first, then replaces
 * the file in one step. Having no file, or no place for one, reads as nothing chosen, while
 * writing without a place fails.
 */
#include "host/cli/settings_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "host/import/import_layout.h"
#include "host/os/host_os.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr char kFolderName[] = "camhost";
constexpr char kFileName[] = "settings.json";
constexpr char kOutKey[] = "out";
constexpr char kLayoutKey[] = "layout";
// Two paths and a template fit many times over: a bigger file is not one camhost wrote.
constexpr uintmax_t kLargestFile = 64 * 1024;

// Whether the settings hold together; error says what is wrong otherwise.
bool Check(const Settings& settings, std::string& error) {
  // An empty folder passes, as it means none was chosen. A relative one is refused because it
  // would point elsewhere depending on where camhost is started.
  if (!settings.outFolder.empty() && !fs::path(settings.outFolder).is_absolute()) {
    error = "\"out\" must be an absolute folder path, not " + settings.outFolder;
    return false;
  }
  if (settings.layout) {
    std::string why;
    if (!ImportLayout::Parse(*settings.layout, why)) {
      error = "\"layout\" " + *settings.layout + " is refused: " + why;
      return false;
    }
  }
  return true;
}

// Keys and types are checked over the whole object first, so the string reads below cannot throw
// and a misspelt key is reported instead of ignored.
bool FromJson(const json& document, Settings& settings, std::string& error) {
  if (!document.is_object()) {
    error = "it must hold one JSON object, such as {\"out\": \"/home/me/Pictures\"}";
    return false;
  }
  for (const auto& [key, value] : document.items()) {
    if (key != kOutKey && key != kLayoutKey) {
      error = "unknown setting \"" + key + "\" (camhost knows \"out\" and \"layout\")";
      return false;
    }
    if (!value.is_string()) {
      error = "\"" + key + "\" must be a string";
      return false;
    }
  }
  if (document.contains(kOutKey)) {
    settings.outFolder = document[kOutKey].get<std::string>();
    // Refused here because Check takes an empty folder for none chosen.
    if (settings.outFolder.empty()) {
      error = "\"out\" must name a folder";
      return false;
    }
  }
  if (document.contains(kLayoutKey)) settings.layout = document[kLayoutKey].get<std::string>();
  return Check(settings, error);
}

}  // namespace

// Empty when there is no configuration folder; callers must test for that before using it as a
// path.
std::string SettingsPath() {
  const std::string folder = UserConfigFolder();
  if (folder.empty()) return {};
  return (fs::path(folder) / kFolderName / kFileName).string();
}

bool ReadSettings(Settings& settings, std::string& error) {
  // Cleared first, so nothing the caller held before mixes with what the file says.
  settings = {};
  const std::string path = SettingsPath();
  if (path.empty()) return true;
  std::error_code code;
  const fs::file_status status = fs::status(path, code);
  if (!fs::exists(status)) return true;
  const std::string where = "the settings file " + path;
  if (!fs::is_regular_file(status)) {
    error = where + " is not a file";
    return false;
  }
  const uintmax_t size = fs::file_size(path, code);
  // Checked before the file is read into memory: 65536 bytes pass, 65537 do not. The error code
  // goes first, since the size means nothing when it is set.
  if (code || size > kLargestFile) {
    error = where + (code ? " cannot be read: " + code.message() : " is too large for settings");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) {
    error = where + " cannot be read";
    return false;
  }
  // Without exceptions: a broken file is the user's to mend, and says where it breaks.
  const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) {
    error = where + " is not valid JSON (UTF-8 text such as {\"out\": \"/home/me/Pictures\"})";
    return false;
  }
  std::string why;
  if (!FromJson(document, settings, why)) {
    // FromJson may have stored the folder before it refused the layout, so the half-filled result
    // is dropped.
    settings = {};
    error = where + ": " + why;
    return false;
  }
  return true;
}

bool WriteSettings(const Settings& settings, std::string& error) {
  // The rules applied on reading, so that a file written here is not refused by the next run.
  if (!Check(settings, error)) return false;
  const std::string path = SettingsPath();
  if (path.empty()) {
    error = "there is no folder for settings: set XDG_CONFIG_HOME or HOME";
    return false;
  }
  json document = json::object();
  // Left out when empty, because reading refuses an empty "out".
  if (!settings.outFolder.empty()) document[kOutKey] = settings.outFolder;
  if (settings.layout) document[kLayoutKey] = *settings.layout;
  std::error_code code;
  fs::create_directories(fs::path(path).parent_path(), code);
  if (code) {
    error = "cannot make the folder of " + path + ": " + code.message();
    return false;
  }
  // Written beside and renamed over it, so that a reader never finds half a file.
  const std::string written = path + ".new";
  std::string text;
  try {
    // dump throws on bytes that are not UTF-8. Doing it before any file is opened leaves the old
    // settings untouched.
    text = document.dump(2) + "\n";
  } catch (const json::exception&) {
    // JSON holds text: a name of other bytes would come back as another name.
    error = "the folder's or the layout's name is not UTF-8 text";
    return false;
  }
  std::error_code ignored;
  {
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the test, since buffered text may fail to reach the disk only now.
    out.close();
    if (!out) {
      fs::remove(written, ignored);
      error = "cannot write " + written;
      return false;
    }
  }
  // The new file lies in the same folder, so the rename stays within one file system. If it fails,
  // the old settings remain and the new file is removed.
  fs::rename(written, path, code);
  if (code) {
    error = "cannot replace " + path + ": " + code.message();
    fs::remove(written, ignored);
    return false;
  }
  return true;
}

}  // namespace host
