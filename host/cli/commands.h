// camhost's commands. Each opens the camera itself, after checking what it can without it, and
// returns the process exit code.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/session/camera_session.h"
#include "host/session/picture_list.h"

namespace host {

enum ExitCode { kExitDone = 0, kExitFailed = 1, kExitUsage = 2 };

int RunList(const CameraChoice& choice, bool json);
int RunThumbs(const CameraChoice& choice, const std::string& outFolder, int columns);
struct ImportRequest {
  std::string outFolder;
  std::vector<std::string> ids;       // empty: every picture
  std::optional<std::string> layout;  // a template (import_layout.h); none: all in the folder
  bool move = false;
  bool all = false;  // fetch what the history knows too
  bool dryRun = false;
  bool json = false;
  bool verbose = false;  // a line for each picture: what became of it, and why
  bool watch = false;    // then import each new picture as the camera reports it, until Ctrl+C
  std::vector<std::string> backups;  // folders that get a copy of every picture too
};

int RunImport(const CameraChoice& choice, const ImportRequest& request);
// Lists the import history, or forgets it.
int RunHistory(bool forget, bool json);
// Whether every picture on the camera has a copy that reads back as saved (under folders, when
// some are given): exit 0 only then.
int RunVerify(const CameraChoice& choice, const std::vector<std::string>& folders, bool json);
int RunDelete(const CameraChoice& choice, const std::vector<std::string>& ids);
int RunDeleteAll(const CameraChoice& choice, bool confirmed);
int RunRefresh(const CameraChoice& choice);

// Shared by the commands: messages go to standard error with this prefix.
void Complain(const std::string& message);
// Opens the camera or says why not; the exit code for the failure in exitCode.
std::unique_ptr<CameraSession> OpenCamera(const CameraChoice& choice, int& exitCode);
// The same, but while no camera answers it says once kWaitingForCamera and tries again every
// kCameraPollInterval; null with exitCode kExitDone when Ctrl+C ended the wait.
std::unique_ptr<CameraSession> WaitForCamera(const CameraChoice& choice, int& exitCode);
inline constexpr char kWaitingForCamera[] = "waiting for a camera: connect it and turn it on";
inline constexpr auto kCameraPollInterval = std::chrono::seconds(1);
// Makes the folder and checks that files can be written into it.
bool PrepareOutputFolder(const std::string& folder);
// Removes what dead runs left in the output folder and makes this run's own folder there, checked
// to take files; null, said why, when it cannot.
std::unique_ptr<RunFolder> PrepareRunFolder(const std::string& folder);
// Where the plug-in downloads for a run whose files are in run: run itself, so that the downloads
// can be hard-linked into place, unless its file system cannot keep the folder private (the
// plug-in refuses it then), and then a run folder of its own in the user's temporary folder, set
// in downloads. False, said why, when that cannot be made.
bool PrepareDownloadFolder(const RunFolder& run, std::unique_ptr<RunFolder>& downloads);

}  // namespace host
