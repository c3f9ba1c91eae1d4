// Where camhost finds the plug-in, the camera modules and the sample card: in an installed tree,
// relative to camhost's own folder, wherever the tree was unpacked; else in the build tree that
// made camhost.
#pragma once

#include <string>

namespace host {

struct InstallPlaces {
  bool installed = false;  // an installed tree, not the build tree
  std::string plugin;      // the plug-in's file
  std::string simulatedCameraFolder;
  std::string gphoto2Folder;
  // Where "cmake --build" would make what is missing; empty for an installed tree.
  std::string buildFolder;
};

// Found once, from the folder of the running camhost.
const InstallPlaces& FindInstallPlaces();

}  // namespace host
