#include "host/cli/serve_command.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "host/cli/commands.h"
#include "host/cli/settings_file.h"
#include "host/gallery/browser_launch.h"
#include "host/gallery/forwarding_page.h"
#include "host/gallery/gallery_server.h"
#include "host/os/host_os.h"
#include "platform/environment.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Serves until Ctrl+C (or SIGTERM); with openBrowser, opens the page in the desktop's browser
// through a page of the user's alone that forwards to the address.
int RunServe(const CameraChoice& choice, const GalleryOptions& options, bool openBrowser) {
  GalleryOptions chosen = options;
  // The folder and layout chosen once with camhost settings, where the command line names none.
  Settings settings;
  std::string error;
  if (!ReadSettings(settings, error)) {
    Complain(error);
    return kExitUsage;
  }
  if (chosen.outFolder.empty()) chosen.outFolder = settings.outFolder;
  if (chosen.outFolder.empty()) chosen.outFolder = DefaultPicturesFolder();
  if (settings.layout) chosen.layout = *settings.layout;
  chosen.outFolder = fs::absolute(chosen.outFolder).lexically_normal().string();
  InstallInterruptHandler();
  // The simulated camera's session file stays in the user's temporary folder when imports point
  // the plug-in's downloads elsewhere (see RunImport).
  const std::string sessionFile = SimulatedCameraSessionFile();
  if (!sessionFile.empty() && !platform::GetEnvironmentVariable("SIMCAM_SESSION_FILE"))
    SetEnvironment("SIMCAM_SESSION_FILE", sessionFile);
  int exitCode = kExitDone;
  // No camera yet is no reason to give up: the gallery opens once one is plugged in.
  std::unique_ptr<CameraSession> session = WaitForCamera(choice, exitCode);
  if (!session) return exitCode;
  std::unique_ptr<GalleryServer> server = GalleryServer::Start(std::move(session), chosen, error);
  if (!server) {
    Complain(error);
    return kExitFailed;
  }
  std::printf("camhost: gallery at %s\n", server->Address().c_str());
  std::fflush(stdout);
  // Kept until camhost ends: the browser may read it any time after it started.
  std::unique_ptr<RunFolder> forwarding;
  if (openBrowser) {
    std::string page;
    forwarding = WriteForwardingPage(server->Address(), page, error);
    if (!forwarding || !OpenInBrowser(page, error)) Complain(error);
  }
  while (!InterruptRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return kExitDone;
}

}  // namespace

ServeCommand AddServeCommand(CLI::App& app, const CameraChoice& choice) {
  struct Settings {
    GalleryOptions options;
    bool open = false;
  };
  auto settings = std::make_shared<Settings>();
  CLI::App* serve = app.add_subcommand(
      "serve", "A gallery of the camera in the browser: look, pick, import and delete");
  serve->add_option("--port", settings->options.port, "Port on 127.0.0.1 (default: a free one)")
      ->check(CLI::Range(0, 65535));
  serve->add_option("--out", settings->options.outFolder,
                    "Folder imports go to (default: the one camhost settings chose, else "
                    "~/Pictures)");
  serve->add_flag("--open", settings->open, "Open the gallery in the desktop's browser");
  return {serve,
          [settings, &choice] { return RunServe(choice, settings->options, settings->open); }};
}

}  // namespace host
