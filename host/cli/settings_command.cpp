/*
 * Shows or changes the stored default folder and layout, and lends them to an import whose command
 * line leaves them out. Parsing only fills a shared request and stores the work; RunSettings then
 * reads the file, merges in the options given, writes it back and prints the result.
 * ImportDefaultsFromSettings reads the same file but changes only the import request.
 */
#include "host/cli/settings_command.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "host/cli/settings_file.h"
#include "host/import/import_layout.h"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr char kHowToChoose[] =
    "camhost settings --out DIR [--by-date | --layout TEMPLATE] chooses them";

struct SettingsRequest {
  std::string outFolder;
  std::optional<std::string> layout;
  bool byDate = false;
};

int ShowSettings(const Settings& settings) {
  const std::string path = SettingsPath();
  std::printf("settings file: %s\n",
              path.empty() ? "(none: no XDG_CONFIG_HOME or HOME)" : path.c_str());
  if (settings.outFolder.empty() && !settings.layout) {
    std::printf("nothing chosen yet: %s\n", kHowToChoose);
    return kExitDone;
  }
  std::printf("out: %s\n", settings.outFolder.empty() ? "(none)" : settings.outFolder.c_str());
  std::printf("layout: %s\n", settings.layout ? settings.layout->c_str() : "(none: all in OUT)");
  return kExitDone;
}

int RunSettings(const SettingsRequest& request) {
  Settings settings;
  std::string readError;
  const bool read = ReadSettings(settings, readError);
  // Any option given makes this a change; without one the command only shows what is stored.
  const bool changing = !request.outFolder.empty() || request.layout || request.byDate;
  // A file that cannot be read is shown as broken; one being replaced need not be read.
  if (!read && !changing) {
    Complain(readError);
    return kExitUsage;
  }
  if (!changing) return ShowSettings(settings);
  std::string error;
  // Checked before anything is merged, so the complaint names the option and the stored settings
  // stay as they were.
  if (request.layout && !ImportLayout::Parse(*request.layout, error)) {
    Complain("--layout " + *request.layout + " is refused: " + error);
    return kExitUsage;
  }
  // A broken file is replaced whole.
  if (!read) settings = {};
  if (!request.outFolder.empty()) {
    // Made absolute because later runs may start in another folder, and WriteSettings refuses a
    // relative path. Run in /home/me, "Pictures/../Photos" is stored as /home/me/Photos.
    settings.outFolder = fs::absolute(request.outFolder).lexically_normal().string();
  }
  if (request.byDate) settings.layout = ImportLayout::kByDate;
  if (request.layout) settings.layout = request.layout;
  // A layout alone is enough only when a folder was stored before; after a broken file was
  // dropped, --out is needed again.
  if (settings.outFolder.empty()) {
    Complain("--out is required: the settings hold no folder yet");
    return kExitUsage;
  }
  if (!WriteSettings(settings, error)) {
    Complain(error);
    return kExitFailed;
  }
  return ShowSettings(settings);
}

}  // namespace

void AddSettingsCommand(CLI::App& app, std::function<int()>& command) {
  // Shared, since the parser writes into it and the stored command reads it after this function
  // has returned.
  auto request = std::make_shared<SettingsRequest>();
  CLI::App* settings = app.add_subcommand(
      "settings", "Show, or choose, the folder and layout import and serve use by default");
  settings->add_option("--out", request->outFolder, "Folder imports go to");
  CLI::Option* byDate = settings->add_flag(
      "--by-date", request->byDate, "Into OUT/YYYY/YYYY-MM-DD/ by the date each picture was taken");
  settings
      ->add_option("--layout", request->layout,
                   "Where each picture goes inside OUT, as for import --layout")
      ->excludes(byDate);
  settings->callback(
      [&command, request] { command = [request] { return RunSettings(*request); }; });
}

std::optional<int> ImportDefaultsFromSettings(ImportRequest& request) {
  // With both given the file is not read at all, so a broken one cannot stop the import.
  if (!request.outFolder.empty() && request.layout) return std::nullopt;
  Settings settings;
  std::string error;
  if (!ReadSettings(settings, error)) {
    Complain(error);
    return kExitUsage;
  }
  // Each is filled in on its own: --out alone still gets the stored layout. A layout missing from
  // both places is no error, a folder is.
  if (request.outFolder.empty()) request.outFolder = settings.outFolder;
  if (!request.layout) request.layout = settings.layout;
  if (request.outFolder.empty()) {
    Complain(std::string("--out is required\n(or choose the folder once: ") + kHowToChoose + ")");
    return kExitUsage;
  }
  return std::nullopt;
}

}  // namespace host
