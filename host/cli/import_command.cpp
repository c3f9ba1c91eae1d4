// camhost import and camhost history: the command line's side of the import job (import_job.h),
// in text for people or JSON lines for scripts.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "host/cli/commands.h"
#include "host/import/import_destination.h"
#include "host/import/import_job.h"
#include "host/session/progress.h"
#include "platform/environment.h"
#include "platform/temp_directory.h"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr char kSimcamSessionVariable[] = "SIMCAM_SESSION_FILE";
// How often a waiting import looks whether the other one has finished.
constexpr auto kFolderWaitStep = std::chrono::milliseconds(100);

std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Describe(const PictureProgress& picture) {
  return Printable(picture.name) + " (" + picture.id + ")";
}

// Names are bytes from the camera; anything that is not UTF-8 is shown as U+FFFD.
void PrintJsonLine(const nlohmann::json& object) {
  std::cout << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

// A path in JSON: "path" as text, and where the path is not UTF-8 (and its text therefore shows
// U+FFFD for some bytes) also "path_hex", the path's bytes in hexadecimal, which names the file.
void PutPath(nlohmann::json& object, const std::string& path) {
  object["path"] = path;
  try {
    (void)nlohmann::json(path).dump();
  } catch (const nlohmann::json::type_error&) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : path) {
      hex += kHexDigits[byte >> 4];
      hex += kHexDigits[byte & 0xf];
    }
    object["path_hex"] = hex;
  }
}

// Shows the progress line and the pictures' outcomes as they come, and the summary at the end.
class ImportReport {
public:
  ImportReport(const ImportRequest& request, const ImportOptions& options)
      : request_(request), folder_(options.outFolder) {}

  bool OnPicture(const PictureProgress& picture);
  int Finish(const ImportSummary& summary);

private:
  void ShowProgress(const PictureProgress& picture);

  const ImportRequest& request_;
  const std::string folder_;
  ProgressLine progress_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::vector<std::string> problems_;  // said at the end, after the progress line
};

void ImportReport::ShowProgress(const PictureProgress& picture) {
  if (!progress_.shown()) return;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const size_t done = picture.done;
  std::string line = "[" + std::to_string(done + 1) + "/" + std::to_string(picture.total) + "] " +
                     FormatBytes(static_cast<double>(picture.bytesFetched));
  if (elapsed > 0 && done > 0) {
    line += "  " + FormatBytes(static_cast<double>(picture.bytesFetched) / elapsed) + "/s";
    line += "  " + FormatDuration(elapsed / done * (picture.total - done)) + " left";
  }
  line += "  " + Printable(picture.name);
  progress_.Show(line, done + 1 == picture.total);
}

bool ImportReport::OnPicture(const PictureProgress& picture) {
  if (picture.outcome == PictureOutcome::kFetching) {
    ShowProgress(picture);
    return !InterruptRequested();
  }
  if (request_.json) {
    nlohmann::json line = {
        {"name", picture.name}, {"id", picture.id}, {"status", OutcomeName(picture.outcome)}};
    PutPath(line, picture.path);
    if (!picture.reason.empty()) line["reason"] = picture.reason;
    progress_.Clear();
    PrintJsonLine(line);
  }
  switch (picture.outcome) {
    case PictureOutcome::kFailed:
      problems_.push_back("failed: " + Describe(picture) + ": " + picture.reason);
      break;
    case PictureOutcome::kStayed:
      problems_.push_back("stayed on the camera: " + Describe(picture) + ": " + picture.reason);
      break;
    case PictureOutcome::kUnknown:
      problems_.push_back("no picture with identifier " + Printable(picture.id));
      break;
    case PictureOutcome::kWouldSave:
      if (!request_.json) {
        progress_.Clear();
        std::printf("would import %s -> %s\n", Describe(picture).c_str(), picture.path.c_str());
      }
      break;
    case PictureOutcome::kWouldSkip:
      if (!request_.json) {
        progress_.Clear();
        std::printf("would skip %s: %s%s\n", Describe(picture).c_str(), picture.reason.c_str(),
                    picture.path.empty() ? "" : (" at " + picture.path).c_str());
      }
      break;
    default:
      break;
  }
  return !InterruptRequested();
}

int ImportReport::Finish(const ImportSummary& summary) {
  progress_.Clear();
  for (const std::string& problem : problems_) Complain(problem);
  for (const std::string& warning : summary.warnings) Complain("warning: " + warning);
  if (!summary.setupError.empty()) Complain(summary.setupError);
  if (!summary.busy.empty()) Complain(summary.busy);
  if (!summary.outputError.empty()) {
    Complain("stopped after saving " + std::to_string(summary.saved) + " of " +
             std::to_string(summary.asked) + " pictures, which are kept: " + summary.outputError);
  } else if (summary.stopped) {
    Complain("interrupted after saving " + std::to_string(summary.saved) + " of " +
             std::to_string(summary.asked) + " pictures");
  }
  std::vector<std::string> notes;
  if (!ImportHistory::Available()) {
    notes.push_back("the import history is not available in this build: every picture is imported");
  }
  if (request_.json) {
    PrintJsonLine({{"summary",
                    {{"saved", summary.saved},
                     {"already_there", summary.alreadyThere},
                     {"imported_before", summary.known},
                     {"failed", summary.failed + summary.unknown},
                     {"moved", summary.moved},
                     {"stayed", summary.stayed},
                     {"would_save", summary.wouldSave},
                     {"would_skip", summary.wouldSkip},
                     {"bytes", summary.bytesSaved},
                     {"seconds", summary.seconds},
                     {"dry_run", request_.dryRun},
                     {"folder", folder_},
                     {"interrupted", summary.stopped},
                     {"output_error", summary.outputError},
                     {"notes", notes}}}});
  } else if (request_.dryRun) {
    std::printf("dry run: would import %s into %s; %zu would be skipped; nothing was changed\n",
                Plural(summary.wouldSave, "picture", "pictures").c_str(), folder_.c_str(),
                summary.wouldSkip);
  } else {
    std::string copies;
    if (summary.copied > 0) {
      copies = ", " + std::to_string(summary.copied) + " copied: no hard links here";
    }
    // The history's pictures are not looked for in the folder: they may have been moved away.
    std::string known;
    if (summary.known > 0) {
      known = "; " + std::to_string(summary.known) +
              " imported before (in the history; --all fetches them again)";
    }
    std::printf("imported %s (%s, %s%s) into %s; %zu already there%s; %zu failed\n",
                Plural(summary.saved, "picture", "pictures").c_str(),
                FormatBytes(static_cast<double>(summary.bytesSaved)).c_str(),
                FormatDuration(summary.seconds).c_str(), copies.c_str(), folder_.c_str(),
                summary.alreadyThere, known.c_str(), summary.failed + summary.unknown);
    if (request_.move) {
      // A picture that failed stays on the camera as much as one whose copy did not verify.
      std::printf("moved %s off the camera; %zu stayed on it%s\n",
                  Plural(summary.moved, "picture", "pictures").c_str(),
                  summary.stayed + summary.failed,
                  summary.known > 0 ? " (pictures imported before are left there: --all fetches, "
                                      "checks and moves them)"
                                    : "");
    }
    for (const std::string& note : notes) std::printf("note: %s\n", note.c_str());
  }
  std::fflush(stdout);
  const bool clean = summary.failed == 0 && summary.unknown == 0 && summary.stayed == 0 &&
                     !summary.stopped && summary.busy.empty() && summary.setupError.empty() &&
                     summary.outputError.empty();
  return clean ? kExitDone : kExitFailed;
}

std::string LocalTimeText(int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  // camhost is one thread here, so the shared result of localtime is safe.
  const std::tm* fields = std::localtime(&time);
  char text[32] = "?";
  if (fields != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", fields);
  return text;
}

// One import into a folder at a time: a second one waits its turn, so that no picture is saved
// twice and no move counted twice. Without such locks on the file system it goes on at once.
// False when the user stopped the wait; waited says whether there was one.
bool WaitForFolder(const std::string& folder, std::unique_ptr<FolderLock>& lock, bool& waited) {
  waited = false;
  for (;;) {
    bool busy = false;
    lock = FolderLock::TryTake(folder, busy);
    if (lock || !busy) return true;
    if (!waited) {
      Complain("waiting for another import into " + folder + " to finish");
      waited = true;
    }
    if (InterruptRequested()) {
      Complain("interrupted: nothing imported");
      return false;
    }
    std::this_thread::sleep_for(kFolderWaitStep);
  }
}

}  // namespace

int RunImport(const CameraChoice& choice, const ImportRequest& request) {
  ImportOptions options;
  std::string error;
  if (request.layout) {
    std::optional<ImportLayout> layout = ImportLayout::Parse(*request.layout, error);
    if (!layout) {
      Complain(error);
      return kExitUsage;
    }
    options.layout = *layout;
  }
  // Before anything is made: a copy on the card goes with the picture it was to keep.
  for (const std::string& card : CameraSession::CardFoldersFor(choice)) {
    if (CardFolder(card).Holds(request.outFolder)) {
      Complain("the output folder " + request.outFolder + " is on the camera's card " + card +
               ": the pictures are imported from there; choose a folder elsewhere");
      return kExitUsage;
    }
  }
  if (!request.dryRun && !PrepareOutputFolder(request.outFolder)) return kExitFailed;
  options.outFolder = fs::absolute(request.outFolder).lexically_normal().string();
  if (options.outFolder.size() > 1 && options.outFolder.back() == '/') options.outFolder.pop_back();
  options.move = request.move;
  options.useHistory = !request.all;
  options.dryRun = request.dryRun;
  InstallInterruptHandler();
  // Declared before the camera, so that it goes after it: the plug-in's downloads are in it. A dry
  // run downloads into the temporary folder, leaving the output folder as it is.
  std::unique_ptr<RunFolder> run;
  if (request.dryRun) {
    run = RunFolder::Create(platform::UserTempDirectory(), error);
    if (!run) Complain("the temporary folder cannot be made: " + error);
  } else {
    run = PrepareRunFolder(options.outFolder);
  }
  if (!run) return kExitFailed;
  std::unique_ptr<RunFolder> downloads;
  if (!request.dryRun && !PrepareDownloadFolder(*run, downloads)) return kExitFailed;
  options.runFolder = run.get();
  // The simulated camera keeps its session file, which every process serving a card shares, in
  // the temporary folder; it stays in the user's, not this run's.
  const std::string sessionFile = SimulatedCameraSessionFile();
  if (!sessionFile.empty() && !platform::GetEnvironmentVariable(kSimcamSessionVariable)) {
    SetEnvironment(kSimcamSessionVariable, sessionFile);
  }
  // The plug-in downloads where the pictures go, so that they can be linked into place.
  SetEnvironment("TMP", (downloads ? downloads : run)->path());

  // Before the camera: a lock held by another program is waited for without holding the camera.
  std::unique_ptr<ImportHistory> history = ImportHistory::OpenDefault(request.dryRun);
  int exitCode = kExitDone;
  std::unique_ptr<CameraSession> session = OpenCamera(choice, exitCode);
  if (!session) return exitCode;
  // Taken with the camera open, so that a busy camera is said as such first.
  std::unique_ptr<FolderLock> folderLock;
  bool waited = false;
  if (!request.dryRun && !WaitForFolder(options.outFolder, folderLock, waited)) return kExitFailed;
  // The other import may have moved pictures off the camera meanwhile: opened again, it shows what
  // is there now.
  if (waited) {
    session.reset();
    session = OpenCamera(choice, exitCode);
    if (!session) return exitCode;
  }
  ImportReport report(request, options);
  const ImportSummary summary =
      ImportPictures(*session, request.ids, options, *history,
                     [&](const PictureProgress& picture) { return report.OnPicture(picture); });
  return report.Finish(summary);
}

int RunHistory(bool forget, bool json) {
  if (!ImportHistory::Available()) {
    Complain(
        "the import history is not available in this build: every import fetches every "
        "picture");
    return kExitFailed;
  }
  std::unique_ptr<ImportHistory> history = ImportHistory::OpenDefault();
  if (!history->usable()) {
    Complain(history->problem() +
             (forget ? " (remove the file to start a new history)" : std::string()));
    return kExitFailed;
  }
  if (forget) {
    std::optional<size_t> forgotten = history->Forget();
    if (!forgotten) {
      Complain("the import history " + history->path() +
               " cannot be cleared: " + history->problem());
      return kExitFailed;
    }
    std::printf("forgot %s; the next import fetches every picture\n",
                Plural(*forgotten, "imported picture", "imported pictures").c_str());
    return kExitDone;
  }
  std::optional<std::vector<HistoryEntry>> entries = history->List();
  if (!entries) {
    Complain("the import history " + history->path() + " cannot be read: " + history->problem());
    return kExitFailed;
  }
  if (json) {
    nlohmann::json list = nlohmann::json::array();
    for (const HistoryEntry& entry : *entries) {
      nlohmann::json item = {{"id", entry.fingerprint.id},
                             {"name", entry.fingerprint.name},
                             {"size", entry.size},
                             {"camera", entry.camera},
                             {"imported_at", entry.importedAt}};
      PutPath(item, entry.path);
      list.push_back(std::move(item));
    }
    std::cout << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return kExitDone;
  }
  for (const HistoryEntry& entry : *entries) {
    std::printf("%s  %-11s  %s  %s\n", LocalTimeText(entry.importedAt).c_str(),
                entry.fingerprint.id.c_str(), Printable(entry.fingerprint.name).c_str(),
                entry.path.empty() ? "(recognised by its bytes)" : entry.path.c_str());
  }
  std::printf("%s in the import history %s\n",
              Plural(entries->size(), "picture", "pictures").c_str(), history->path().c_str());
  return kExitDone;
}

}  // namespace host
