#include "host/cli/serve_command.h"

namespace host {

// This build has no HTTP library for its target: no gallery.
ServeCommand AddServeCommand(CLI::App&, const CameraChoice&) { return {}; }

}  // namespace host
