// The serve command on the command line, where the build has the gallery (it needs cpp-httplib,
// which not every target has); elsewhere camhost simply has no such command.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

#include "host/session/camera_session.h"

namespace host {

struct ServeCommand {
  CLI::App* command = nullptr;  // null where there is no gallery
  std::function<int()> run;
};

ServeCommand AddServeCommand(CLI::App& app, const CameraChoice& choice);

}  // namespace host
