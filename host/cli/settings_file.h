// The choices a user makes once for camhost: the folder imports go to and their layout, kept in
// $XDG_CONFIG_HOME/camhost/settings.json (default ~/.config/camhost/). They are the defaults of
// import and serve, so that an unattended `camhost import --watch` knows where pictures go.
#pragma once

#include <optional>
#include <string>

namespace host {

struct Settings {
  std::string outFolder;              // absolute; empty: none chosen
  std::optional<std::string> layout;  // a template (import_layout.h); none chosen: empty
};

// The settings file's path; empty when the user has no folder for settings.
std::string SettingsPath();

// The settings in the file, or none chosen when there is no file. False, with error naming the
// file and what is wrong with it, when it cannot be read or holds anything but valid settings.
bool ReadSettings(Settings& settings, std::string& error);

// Replaces the settings file with these (made with its folder when missing); false, said why,
// when it cannot be written. The settings are checked as ReadSettings checks them.
bool WriteSettings(const Settings& settings, std::string& error);

}  // namespace host
