// camhost: the reference host. It loads the camera plug-in the way a photo application does and
// lists, shows, imports and deletes the pictures on the camera.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <functional>
#include <iostream>

#include "host/cli/commands.h"
#include "host/cli/serve_command.h"
#include "host/cli/settings_command.h"
#include "host/import/import_layout.h"

namespace {

using namespace host;

const char kDescription[] =
    "camhost lists, shows, imports and deletes the pictures on a camera through the camera "
    "plug-in.\nAn installed camhost opens a real camera through libgphoto2 unless --camera names "
    "another module or --card a folder of JPEG files for the simulated camera; the build tree's "
    "camhost opens the simulated one, which serves the sample card unless --card names a card.";

// What the command line asked for: each command's options, and the one command to run.
struct Arguments {
  // Bound to options on the app itself, not on one command, and passed on to the commands that
  // open a camera.
  CameraChoice choice;
  // Shared by list, history and verify, which cannot clash because a run takes exactly one
  // command; import keeps its own flag in ImportRequest.
  bool json = false;
  std::string thumbsFolder;
  // Stays 0 when --columns is not given. The option's range check starts at 1, so a 0 reaching
  // RunThumbs means that no count was chosen.
  int columns = 0;
  ImportRequest import;
  bool byDate = false;
  std::vector<std::string> deleteIds;
  bool yes = false;
  bool forget = false;
  std::vector<std::string> verifyFolders;
  // Empty until the callback of the given command fills it during parsing; Run calls it
  // afterwards.
  std::function<int()> command;
};

void AddCameraOptions(CLI::App& app, CameraChoice& choice) {
  app.add_option("--camera", choice.camera,
                 "Camera module: sim (the simulated camera), gphoto2 (a camera through "
                 "libgphoto2), or the path of a module file (default: gphoto2 when installed, "
                 "sim in the build tree or with --card)");
  app.add_option("--card", choice.cardFolder,
                 "Folder of JPEG files the simulated camera serves as its card (default: "
                 "$SIMCAM_CARD, else the sample card)");
  app.add_option("--plugin", choice.pluginPath,
                 "The camera plug-in to load (default: the one installed with camhost, or in a "
                 "build tree the one built beside it)");
}

// The options write straight into arguments.import, except --by-date, which sets a separate flag
// that the callback turns into a layout. The references taken here are used during parsing and
// again when the command runs, so arguments must outlive both.
void AddImport(CLI::App& app, Arguments& arguments) {
  CLI::App* importCommand =
      app.add_subcommand("import", "Save every picture, or those given, under its camera name");
  ImportRequest& request = arguments.import;
  importCommand->add_option(
      "--out", request.outFolder,
      "Folder to save into (made if missing; default: the one camhost settings chose)");
  CLI::Option* byDate = importCommand->add_flag(
      "--by-date", arguments.byDate,
      "Into OUT/YYYY/YYYY-MM-DD/ by the date the picture was taken (EXIF), OUT/undated/ without");
  importCommand
      ->add_option("--layout", request.layout,
                   "Where each picture goes inside OUT, from the fields {year} {month} {day} "
                   "{name} {stem} {ext} {id}, as in {year}/{month}/{name}")
      ->excludes(byDate);
  importCommand->add_flag(
      "--move", request.move,
      "Delete each picture from the camera once its copy is checked and on disk");
  // A vector option would by default take every word that follows it. With expected(1), "--backup
  // B IMG1" leaves IMG1 to the ids, and TakeAll lets a repeated --backup add a folder instead of
  // being an error.
  importCommand
      ->add_option("--backup", request.backups,
                   "Also copy every picture into this folder, laid out as in OUT (repeatable); a "
                   "picture counts as saved, and --move deletes it, only once every copy is on "
                   "disk and reads back equal")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  importCommand->add_flag("--all", request.all,
                          "Also the pictures the import history says were imported before");
  importCommand->add_flag(
      "--dry-run,-n", request.dryRun,
      "Say where each picture would go and which would be skipped; change nothing");
  importCommand->add_flag("--json", request.json,
                          "One JSON object a picture and a summary, for scripts");
  importCommand->add_flag("--verbose", request.verbose,
                          "A line for each picture: where it went, or why it was not saved or "
                          "saved under another name");
  CLI::Option* ids =
      importCommand->add_option("ids", request.ids, "Identifiers of the pictures (default: all)");
  // The exclusion of --dry-run looks the option up by name, so that flag must already have been
  // added, or building the command line throws.
  importCommand
      ->add_flag("--watch", request.watch,
                 "Then import each new picture as the camera reports it, until Ctrl+C; wait for "
                 "a camera when there is none")
      ->excludes(ids)
      ->excludes("--dry-run");
  importCommand->callback([&arguments] {
    // No --layout template is lost here, since the parser refuses it together with --by-date. It
    // must come before the defaults are filled in, which leave a layout that is already set alone.
    if (arguments.byDate) arguments.import.layout = ImportLayout::kByDate;
    arguments.command = [&arguments] {
      // Runs with the command, not while parsing, so import --help works even when the settings
      // file is broken. A value here is the exit code of a complaint already made.
      if (std::optional<int> refused = ImportDefaultsFromSettings(arguments.import)) {
        return *refused;
      }
      return RunImport(arguments.choice, arguments.import);
    };
  });
}

// Each callback runs while parsing and only stores the work in arguments.command. Nothing touches
// the camera until the whole command line has been accepted.
void AddCommands(CLI::App& app, Arguments& arguments) {
  CLI::App* list = app.add_subcommand("list", "Position, identifier and name of every picture");
  list->add_flag("--json", arguments.json, "As JSON, for scripts");
  list->callback([&arguments] {
    arguments.command = [&arguments] { return RunList(arguments.choice, arguments.json); };
  });

  CLI::App* thumbs =
      app.add_subcommand("thumbs", "Every thumbnail as a .bmp file, and a contact sheet");
  thumbs->add_option("--out", arguments.thumbsFolder, "Folder to write into (made if missing)")
      ->required();
  thumbs->add_option("--columns", arguments.columns, "Thumbnails a row on the contact sheet")
      ->check(CLI::Range(1, 64));
  thumbs->callback([&arguments] {
    arguments.command = [&arguments] {
      return RunThumbs(arguments.choice, arguments.thumbsFolder, arguments.columns);
    };
  });

  AddImport(app, arguments);

  CLI::App* history =
      app.add_subcommand("history", "What earlier imports saved, which later ones skip");
  history->add_flag("--forget", arguments.forget,
                    "Forget it all: the next import takes every picture");
  history->add_flag("--json", arguments.json, "As JSON, for scripts");
  history->callback([&arguments] {
    arguments.command = [&arguments] { return RunHistory(arguments.forget, arguments.json); };
  });

  CLI::App* verify = app.add_subcommand(
      "verify",
      "Whether the card can be formatted: every picture has a copy that reads back as saved");
  // Takes several folders after one --out as well as repeated ones; verify has no positional words
  // that this could swallow.
  verify->add_option("--out", arguments.verifyFolders,
                     "Only copies in this folder count (may be given again)");
  verify->add_flag("--json", arguments.json, "Each picture's verdict and copies as JSON");
  verify->callback([&arguments] {
    arguments.command = [&arguments] {
      return RunVerify(arguments.choice, arguments.verifyFolders, arguments.json);
    };
  });

  CLI::App* remove = app.add_subcommand("delete", "Delete the pictures with these identifiers");
  // Required, so that a bare "delete" is a usage mistake and RunDelete is not called with an empty
  // list.
  remove->add_option("ids", arguments.deleteIds, "Identifiers of the pictures")->required();
  remove->callback([&arguments] {
    arguments.command = [&arguments] { return RunDelete(arguments.choice, arguments.deleteIds); };
  });

  CLI::App* removeAll = app.add_subcommand("delete-all", "Delete every picture on the camera");
  removeAll->add_flag("--yes,-y", arguments.yes, "Do not ask first");
  removeAll->callback([&arguments] {
    arguments.command = [&arguments] { return RunDeleteAll(arguments.choice, arguments.yes); };
  });

  CLI::App* refresh = app.add_subcommand("refresh", "Read the camera's list again");
  refresh->callback(
      [&arguments] { arguments.command = [&arguments] { return RunRefresh(arguments.choice); }; });

  AddSettingsCommand(app, arguments.command);

  const ServeCommand serve = AddServeCommand(app, arguments.choice);
  if (serve.command != nullptr) {
    // Copies run, because serve is a local that is gone by the time parsing calls this callback.
    serve.command->callback([&arguments, run = serve.run] { arguments.command = run; });
  }
}

// How many letters must change to turn one word into the other.
size_t EditDistance(const std::string& from, const std::string& to) {
  // Two rows of the edit distance table are enough: previous[j] is the cost of turning the first i
  // - 1 letters of from into the first j of to, and current is the same for i letters. Swapped
  // neighbours cost 2, as in "improt" for "import".
  std::vector<size_t> previous(to.size() + 1), current(to.size() + 1);
  // Making j letters out of none takes j insertions; current[0] is the reverse, i deletions.
  for (size_t j = 0; j <= to.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= from.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= to.size(); ++j) {
      // The cheapest of deleting a letter of from, inserting a letter of to, or pairing the two
      // letters, which is free when they are equal.
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1,
                             previous[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1)});
    }
    std::swap(previous, current);
  }
  // The last finished row is in previous after the swap. With an empty from the loop never ran,
  // and the first row gives to.size().
  return previous[to.size()];
}

// The mistake in words: a word camhost does not know is said first, since whatever else the
// parser then missed (a required option, a command) follows from it.
std::string Mistake(const CLI::App& app, const CLI::ParseError& error) {
  // The words no option or command took, those left over inside a subcommand included. With none
  // left, the parser's own message is the best there is.
  const std::vector<std::string> unknown = app.remaining(true);
  if (unknown.empty()) return error.what();
  const std::string& word = unknown.front();
  if (word.rfind('-', 0) == 0) return "unknown option " + word;
  // Without a filter, get_subcommands returns the commands found on the command line. If there is
  // one, the stray word is not a misspelt command.
  if (!app.get_subcommands().empty()) return "unexpected argument " + word;
  // A typing slip of a command's name: the nearest one, when it is near.
  constexpr size_t kNearEnough = 2;
  std::string nearest;
  // One more than is accepted, so the strict comparison below lets through distances 0 to 2 and a
  // tie keeps the command added first. "lsit" is 2 away from "list" and gets the hint; a word 3 or
  // more from every name gets none.
  size_t distance = kNearEnough + 1;
  // With a filter, get_subcommands goes through all the commands defined, not just those given.
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    const size_t away = EditDistance(word, command->get_name());
    if (away < distance) {
      distance = away;
      nearest = command->get_name();
    }
  }
  return "unknown command " + word + (nearest.empty() ? "" : " (did you mean " + nearest + "?)");
}

// The exit code when parsing ended the run (help, version, a mistake), else nothing.
std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
  // Help and version requests are thrown as kinds of ParseError, so their handlers must stand
  // before the general one, or asking for help would be reported as a mistake. For them app.exit
  // prints the text and gives the exit code.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ParseError& error) {
    std::cerr << "camhost: " << Mistake(app, error) << "\n"
              << "Run camhost --help for the commands and options.\n";
    return kExitUsage;
  }
  return std::nullopt;
}

int Run(const std::function<int()>& command) {
  // Calling an empty std::function would throw, so a run without a command ends as a usage
  // mistake.
  if (!command) return kExitUsage;
  // The last stop for exceptions from a command: the message is shown and the run ends with
  // kExitFailed instead of terminating the program.
  try {
    return command();
  } catch (const std::exception& error) {
    Complain(error.what());
    return kExitFailed;
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{kDescription, "camhost"};
  app.require_subcommand(1);
  // Subcommands inherit this when they are created, so it must be set before AddCommands.
  app.fallthrough();  // the camera options also after the command
  app.set_version_flag("--version", "camhost " CAMHOST_VERSION, "Print camhost's version");
  // Lives in main because the options and stored commands refer to it until Run returns.
  Arguments arguments;
  AddCameraOptions(app, arguments.choice);
  AddCommands(app, arguments);
  // Tests whether there is a code, not its value: help ends the run with a code of 0.
  if (std::optional<int> ended = Parse(app, argc, argv)) return *ended;
  return Run(arguments.command);
}
