/*
 * Registers the serve subcommand and pairs it with a callable that starts the gallery from the
 * parsed settings.
 */
#include "host/serve_command.h"

#include <memory>

#include "host/gallery_server.h"

namespace host {

ServeCommand AddServeCommand(CLI::App& app, const CameraChoice& choice) {
  struct Settings {
    GalleryOptions options;
    bool open = false;
  };
  // Parsing writes here after this function returns; the callable's copy of the pointer keeps the
  // fields alive.
  auto settings = std::make_shared<Settings>();
  CLI::App* serve = app.add_subcommand(
      "serve", "A gallery of the camera in the browser: look, pick, import and delete");
  serve->add_option("--port", settings->options.port, "Port on 127.0.0.1 (default: a free one)")
      ->check(CLI::Range(0, 65535));
  serve->add_option("--out", settings->options.outFolder,
                    "Folder imports go to (default: ~/Pictures)");
  serve->add_flag("--open", settings->open, "Open the gallery in the desktop's browser");
  // choice is held by reference, so it must outlive the callable.
  return {serve,
          [settings, &choice] { return RunServe(choice, settings->options, settings->open); }};
}

}  // namespace host
