// camhost import and camhost history: the command line's side of the import job (import_job.h),
// in text for people or JSON lines for scripts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <unordered_set>

#include "host/cli/commands.h"
#include "host/import/import_destination.h"
#include "host/import/import_job.h"
#include "host/session/list_polling.h"
#include "host/session/progress.h"
#include "platform/environment.h"
#include "platform/temp_directory.h"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr char kSimcamSessionVariable[] = "SIMCAM_SESSION_FILE";
// How often a waiting import looks whether the other one has finished.
constexpr auto kFolderWaitStep = std::chrono::milliseconds(100);
// How often a watch reads the camera's list at most: a new picture is saved well within a second
// of the camera's report.
constexpr auto kWatchPollInterval = std::chrono::milliseconds(250);

std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Describe(const PictureProgress& picture) {
  return Printable(picture.name) + " (" + picture.id + ")";
}

// What --verbose says of a picture: where it went, and why it was not saved or took another name.
std::string VerboseLine(const PictureProgress& picture) {
  const auto why = [&](std::string line) {
    return picture.reason.empty() ? line : line + ": " + picture.reason;
  };
  switch (picture.outcome) {
    case PictureOutcome::kSaved:
      return why("saved " + Describe(picture) + " -> " + picture.path);
    case PictureOutcome::kMoved:
      return why("moved " + Describe(picture) + " -> " + picture.path);
    case PictureOutcome::kAlreadyThere:
    case PictureOutcome::kKnown:
      return why("skipped " + Describe(picture));
    case PictureOutcome::kStayed:
      return why("left on the camera " + Describe(picture));
    case PictureOutcome::kFailed:
      return why("failed " + Describe(picture));
    case PictureOutcome::kUnknown:
      return why("not found " + Printable(picture.id));
    default:
      return {};
  }
}

// Names are bytes from the camera; anything that is not UTF-8 is shown as U+FFFD. Each line goes
// out whole at once, so that a script reading a watch hears of each picture as it comes.
void PrintJsonLine(const nlohmann::json& object) {
  std::cout << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n"
            << std::flush;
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
      : request_(request), folder_(options.outFolder), backups_(options.backups) {}

  bool OnPicture(const PictureProgress& picture);
  // A watch that Ctrl+C ended ends as it should: said and exit status as for a finished import,
  // what failed on the way said all the same.
  int Finish(const ImportSummary& summary, bool watchEnded = false);

private:
  void ShowProgress(const PictureProgress& picture);
  nlohmann::json BackupsJson() const;

  const ImportRequest& request_;
  const std::string folder_;
  const std::vector<BackupFolder*> backups_;
  ProgressLine progress_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::vector<std::string> problems_;  // said at the end, after the progress line
};

nlohmann::json ImportReport::BackupsJson() const {
  nlohmann::json list = nlohmann::json::array();
  for (const BackupFolder* backup : backups_) {
    list.push_back({{"folder", backup->root()},
                    {"checksums", backup->manifestPath()},
                    {"error", backup->failure()}});
  }
  return list;
}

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
  // A dry run's own lines say as much already.
  if (request_.verbose && !request_.json && !request_.dryRun) {
    if (const std::string line = VerboseLine(picture); !line.empty()) {
      progress_.Clear();
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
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
        // The reason says where the copy is.
        std::printf("would skip %s: %s\n", Describe(picture).c_str(), picture.reason.c_str());
      }
      break;
    default:
      break;
  }
  return !InterruptRequested();
}

int ImportReport::Finish(const ImportSummary& given, bool watchEnded) {
  ImportSummary summary = given;
  if (watchEnded) summary.stopped = false;
  progress_.Clear();
  for (const std::string& problem : problems_) Complain(problem);
  for (const std::string& warning : summary.warnings) Complain("warning: " + warning);
  if (!summary.setupError.empty()) Complain(summary.setupError);
  if (!summary.busy.empty()) Complain(summary.busy);
  if (!summary.cameraGone.empty()) Complain(summary.cameraGone);
  for (const std::string& failure : summary.backupErrors) {
    Complain("backups stopped: " + failure +
             "; the pictures without that copy are not counted as saved" +
             (request_.move ? " and stay on the camera" : ""));
  }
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
                     {"camera_gone", summary.cameraGone},
                     {"output_error", summary.outputError},
                     {"checksums", summary.manifest},
                     {"backups", BackupsJson()},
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
    if (!summary.manifest.empty()) {
      const fs::path manifest = summary.manifest;
      std::printf("checksums: %s (check: cd %s && sha256sum -c %s)\n", manifest.string().c_str(),
                  manifest.parent_path().string().c_str(), manifest.filename().string().c_str());
    }
    for (const BackupFolder* backup : backups_) {
      if (!backup->failure().empty()) {
        std::printf("backup %s: stopped: %s\n", backup->root().c_str(), backup->failure().c_str());
      } else if (!backup->manifestPath().empty()) {
        std::printf("backup %s: checksums: %s\n", backup->root().c_str(),
                    backup->manifestPath().c_str());
      }
    }
    for (const std::string& note : notes) std::printf("note: %s\n", note.c_str());
  }
  std::fflush(stdout);
  // A watch ends with Ctrl+C whatever came; a backup folder that failed on the way leaves pictures
  // with fewer copies than asked for, which the exit status tells a script.
  if (watchEnded) return summary.backupErrors.empty() ? kExitDone : kExitFailed;
  const bool clean = summary.failed == 0 && summary.unknown == 0 && summary.stayed == 0 &&
                     !summary.stopped && summary.busy.empty() && summary.setupError.empty() &&
                     summary.outputError.empty() && summary.cameraGone.empty() &&
                     summary.backupErrors.empty();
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

// A watch's pictures, adding up one import call after another.
void AddUp(ImportSummary& total, const ImportSummary& part) {
  total.asked += part.asked;
  total.saved += part.saved;
  total.copied += part.copied;
  total.alreadyThere += part.alreadyThere;
  total.known += part.known;
  total.failed += part.failed;
  total.unknown += part.unknown;
  total.moved += part.moved;
  total.stayed += part.stayed;
  total.bytesSaved += part.bytesSaved;
  total.seconds += part.seconds;
  total.stopped = total.stopped || part.stopped;
  // What ended a call is said once, at the end, when it ended the watch too.
  total.setupError = part.setupError;
  total.outputError = part.outputError;
  if (!part.manifest.empty()) total.manifest = part.manifest;
  total.backupErrors.insert(total.backupErrors.end(), part.backupErrors.begin(),
                            part.backupErrors.end());
  for (const std::string& warning : part.warnings) {
    if (std::find(total.warnings.begin(), total.warnings.end(), warning) == total.warnings.end()) {
      total.warnings.push_back(warning);
    }
  }
}

// Sleeps for the interval, or less when Ctrl+C comes; false then.
bool Pause(std::chrono::steady_clock::duration interval) {
  constexpr auto kStep = std::chrono::milliseconds(20);
  const auto until = std::chrono::steady_clock::now() + interval;
  while (std::chrono::steady_clock::now() < until) {
    if (InterruptRequested()) return false;
    std::this_thread::sleep_for(kStep);
  }
  return !InterruptRequested();
}

// The pictures on the camera now, by identifier and name; nothing when the camera is busy.
std::optional<std::vector<PictureEntry>> ListNow(CameraSession& session) {
  CameraTurn turn = session.TakeTurn();
  if (!turn) return std::nullopt;
  return ReadPictures(session.account());
}

std::string SeenKey(const PictureEntry& picture) { return picture.id + '/' + picture.name; }

// camhost import --watch: what is on the card, then each picture the camera reports, until
// Ctrl+C. The camera's list is read again every poll, which the plug-in offers no cheaper way to
// learn of new pictures by: that costs a read of the card's list (in the camera's memory on a PTP
// camera) and a comparison by identifier, growing with the card, but no picture seen before is
// looked at again (no thumbnail, no history lookup, no file compared): only the new ones are
// imported, by the same rules as every import.
int Watch(const CameraChoice& choice, std::unique_ptr<CameraSession> session,
          const ImportOptions& options, ImportHistory& history, ImportReport& report) {
  const auto onPicture = [&](const PictureProgress& picture) { return report.OnPicture(picture); };
  ImportSummary total;
  std::unordered_set<std::string> seen;
  bool wholeCard = true;  // after the camera (re)appears: everything on it, as import does
  bool saidBusy = false;
  std::chrono::steady_clock::duration interval = kWatchPollInterval;
  while (!InterruptRequested()) {
    if (!session) {
      int exitCode = kExitDone;
      session = WaitForCamera(choice, exitCode);
      if (!session) {
        if (exitCode != kExitDone) return exitCode;
        break;
      }
      wholeCard = true;
    }
    if (!wholeCard) {
      if (!Pause(interval)) break;
      const auto start = std::chrono::steady_clock::now();
      CameraTurn turn = session->TakeTurn();
      if (!turn) {
        // Another program has the camera: the watch goes on once it lets go.
        if (!saidBusy) Complain(turn.error() + "; still watching");
        saidBusy = true;
        continue;
      }
      saidBusy = false;
      std::string error;
      if (!session->Refresh(error)) {
        Complain("the camera went away (" + error + ")");
        session.reset();
        continue;
      }
      interval = NextListReading(kWatchPollInterval, std::chrono::steady_clock::now() - start);
    }
    std::optional<std::vector<PictureEntry>> listed = ListNow(*session);
    if (!listed) continue;
    std::unordered_set<std::string> now;
    std::vector<std::string> fresh;
    for (const PictureEntry& picture : *listed) {
      const std::string key = SeenKey(picture);
      if (wholeCard || !seen.contains(key)) fresh.push_back(picture.id);
      now.insert(key);
    }
    // A picture gone from the card is forgotten: another of its name and identifier later is new.
    seen = std::move(now);
    wholeCard = false;
    if (fresh.empty()) continue;
    const ImportSummary part = ImportPictures(*session, fresh, options, history, onPicture);
    AddUp(total, part);
    // Said at once: the watch goes on into the output folder and the other backups.
    for (const std::string& failure : part.backupErrors) Complain(failure + "; still watching");
    if (!part.cameraGone.empty()) {
      // This picture failed; the watch waits for the camera, and reads its card whole again then.
      Complain(part.cameraGone);
      session.reset();
      continue;
    }
    if (!part.busy.empty()) {
      if (!saidBusy) Complain(part.busy + "; still watching");
      saidBusy = true;
      // What could not be fetched is tried again at the next poll.
      const std::unordered_set<std::string> retried(fresh.begin(), fresh.end());
      std::erase_if(seen, [&](const std::string& key) {
        return retried.contains(key.substr(0, key.find('/')));
      });
      continue;
    }
    if (!part.setupError.empty() || !part.outputError.empty()) return report.Finish(total);
    if (part.stopped) break;
  }
  return report.Finish(total, /*watchEnded=*/true);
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
  std::vector<std::string> backupRoots;
  const std::string out = fs::absolute(request.outFolder).lexically_normal().string();
  for (const std::string& given : request.backups) {
    std::string root = fs::absolute(given).lexically_normal().string();
    if (root.size() > 1 && root.back() == '/') root.pop_back();
    for (const std::string& card : CameraSession::CardFoldersFor(choice)) {
      if (CardFolder(card).Holds(root)) {
        Complain("the backup folder " + root + " is on the camera's card " + card +
                 ": choose a folder elsewhere");
        return kExitUsage;
      }
    }
    if (const std::string problem = BackupPlaceProblem(out, backupRoots, root); !problem.empty()) {
      Complain(problem + ": each backup is a folder of its own, apart from the output folder");
      return kExitUsage;
    }
    backupRoots.push_back(std::move(root));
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
  // One manifest of checksums for the whole command, however many calls a watch makes.
  const auto started = std::chrono::system_clock::now();
  ChecksumManifest manifest(options.outFolder, started);
  if (!request.dryRun) options.manifest = &manifest;
  // And one in each backup folder, made there, like the folder itself, with the first picture.
  std::vector<std::unique_ptr<BackupFolder>> backups;
  for (const std::string& root : backupRoots) {
    backups.push_back(std::make_unique<BackupFolder>(root, started));
    if (!request.dryRun) options.backups.push_back(backups.back().get());
  }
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
  std::unique_ptr<CameraSession> session =
      request.watch ? WaitForCamera(choice, exitCode) : OpenCamera(choice, exitCode);
  if (!session && request.watch && exitCode == kExitDone) {
    // Ctrl+C while waiting for a camera ends the watch as it ends at any other time.
    ImportReport report(request, options);
    return report.Finish(ImportSummary{}, /*watchEnded=*/true);
  }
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
  if (request.watch) return Watch(choice, std::move(session), options, *history, report);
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
      nlohmann::json item = {{"id", entry.fingerprint.id}, {"name", entry.fingerprint.name},
                             {"size", entry.size},         {"sha256", entry.sha256},
                             {"camera", entry.camera},     {"imported_at", entry.importedAt}};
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
