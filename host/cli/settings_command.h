// camhost settings: shows or chooses the folder and layout that import and serve use when no
// option names them, and fills them in for those commands.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>

#include "host/cli/commands.h"

namespace host {

// Adds the settings command; what it runs goes into command when it is the one given.
void AddSettingsCommand(CLI::App& app, std::function<int()>& command);

// The import's output folder and layout from the settings where the command line gave none;
// the exit code when it cannot go on (a bad settings file, no folder anywhere), said why.
std::optional<int> ImportDefaultsFromSettings(ImportRequest& request);

}  // namespace host
