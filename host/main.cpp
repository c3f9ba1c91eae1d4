// camhost: the reference host. It loads the camera plug-in the way a photo application does and
// lists, shows, imports and deletes the pictures on the camera.
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>

#include "host/commands.h"
#include "host/serve_command.h"

namespace {

// Turns the command line into one call of a Run function and its result into the exit code.
// Options are bound to local variables, parsing fills them, and the one command that was parsed
// picks the function, which gets the shared camera choice and that command's own values. All
// options and commands have to be registered before the parse. Wrong usage and a failed run end
// with different exit codes.
const char kDescription[] =
    "camhost lists, shows, imports and deletes the pictures on a camera through the camera "
    "plug-in.\nThe camera is the simulated one unless --camera names another module; the "
    "simulated camera serves the sample card unless --card names a folder of JPEG files.";

}  // namespace

int main(int argc, char** argv) {
  using namespace host;
  CLI::App app{kDescription, "camhost"};
  // Exactly one command: none, or two in one call, is a parse error and ends in the usage message
  // below.
  app.require_subcommand(1);
  app.fallthrough();  // the camera options also after the command
  app.set_version_flag("--version", "camhost " CAMHOST_VERSION, "Print camhost's version");

  // The parser keeps references to this and the variables below, so they must stay in scope until
  // parsing is done.
  CameraChoice choice;
  app.add_option("--camera", choice.camera,
                 "Camera module: sim (the simulated camera), gphoto2 (a camera through "
                 "libgphoto2), or the path of a module file")
      ->default_str("sim");
  app.add_option("--card", choice.cardFolder,
                 "Folder of JPEG files the simulated camera serves as its card (default: "
                 "$SIMCAM_CARD, else the sample card)");
  app.add_option("--plugin", choice.pluginPath,
                 "The camera plug-in to load (default: the one installed with camhost, or in a "
                 "build tree the one built beside it)");

  CLI::App* list = app.add_subcommand("list", "Position, identifier and name of every picture");
  bool json = false;
  list->add_flag("--json", json, "As JSON, for scripts");

  CLI::App* thumbs =
      app.add_subcommand("thumbs", "Every thumbnail as a .bmp file, and a contact sheet");
  std::string thumbsFolder;
  // Stays 0 when --columns is not given, as the range check applies only to a value that was
  // typed; RunThumbs therefore has to accept 0 as well as 1 to 64.
  int columns = 0;
  thumbs->add_option("--out", thumbsFolder, "Folder to write into (made if missing)")->required();
  thumbs->add_option("--columns", columns, "Thumbnails a row on the contact sheet")
      ->check(CLI::Range(1, 64));

  CLI::App* import =
      app.add_subcommand("import", "Save every picture, or those given, under its camera name");
  std::string importFolder;
  std::vector<std::string> importIds;
  import->add_option("--out", importFolder, "Folder to save into (made if missing)")->required();
  import->add_option("ids", importIds, "Identifiers of the pictures (default: all)");

  CLI::App* remove = app.add_subcommand("delete", "Delete the pictures with these identifiers");
  std::vector<std::string> deleteIds;
  // Required, unlike import's list: a delete without identifiers is a usage error and never
  // reaches RunDelete with an empty list.
  remove->add_option("ids", deleteIds, "Identifiers of the pictures")->required();

  CLI::App* removeAll = app.add_subcommand("delete-all", "Delete every picture on the camera");
  bool yes = false;
  removeAll->add_flag("--yes,-y", yes, "Do not ask first");

  CLI::App* refresh = app.add_subcommand("refresh", "Read the camera's list again");

  const ServeCommand serve = AddServeCommand(app, choice);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ParseError& error) {
    std::cerr << "camhost: " << error.what() << "\n"
              << "Run camhost --help for the commands and options.\n";
    return kExitUsage;
  }

  try {
    if (list->parsed()) return RunList(choice, json);
    if (thumbs->parsed()) return RunThumbs(choice, thumbsFolder, columns);
    if (import->parsed()) return RunImport(choice, importFolder, importIds);
    if (remove->parsed()) return RunDelete(choice, deleteIds);
    if (removeAll->parsed()) return RunDeleteAll(choice, yes);
    if (refresh->parsed()) return RunRefresh(choice);
    // The command pointer can be null, so it is tested before it is asked whether it was parsed.
    if (serve.command != nullptr && serve.command->parsed()) return serve.run();
  } catch (const std::exception& error) {
    Complain(error.what());
    return kExitFailed;
  }
  return kExitUsage;
}
