#include "host/session/install_places.h"

#include <filesystem>

#include "host/os/host_os.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Set by the build from the install layout (cmake/install_layout.cmake): the folders as seen from
// the installed camhost's own.
constexpr char kPluginFolderFromCamhost[] = CAMHOST_PLUGIN_FROM_BINDIR;
constexpr char kSimulatedCameraFolderFromCamhost[] = CAMHOST_SIMCAM_FROM_BINDIR;
constexpr char kGphoto2FolderFromCamhost[] = CAMHOST_GPHOTO2_FROM_BINDIR;

std::string Tidy(const fs::path& path) {
  std::error_code code;
  fs::path tidy = fs::weakly_canonical(path, code);
  return (code ? path : tidy).string();
}

InstallPlaces PlacesFrom(const std::string& camhostFolder) {
  const fs::path folder(camhostFolder);
  InstallPlaces places;
  const fs::path installedPlugin = folder / kPluginFolderFromCamhost / PluginFileName();
  std::error_code code;
  // The build tree keeps the plug-in in plugin/, never where an installed tree has it.
  if (fs::is_regular_file(installedPlugin, code)) {
    places.installed = true;
    places.plugin = Tidy(installedPlugin);
    places.simulatedCameraFolder = Tidy(folder / kSimulatedCameraFolderFromCamhost);
    places.gphoto2Folder = Tidy(folder / kGphoto2FolderFromCamhost);
    return places;
  }
  places.buildFolder = Tidy(folder / "..");
  places.plugin = places.buildFolder + "/plugin/" + PluginFileName();
  places.simulatedCameraFolder = places.buildFolder + "/modules/simcam";
  places.gphoto2Folder = places.buildFolder + "/modules/gphoto2";
  return places;
}

}  // namespace

const InstallPlaces& FindInstallPlaces() {
  static const InstallPlaces places = PlacesFrom(ExecutableDirectory());
  return places;
}

}  // namespace host
