// camhost verify: whether the card can be formatted, picture by picture (card_verification.h), in
// text for people or JSON for scripts.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "host/cli/commands.h"
#include "host/import/card_verification.h"
#include "host/session/progress.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Only the name goes through Printable, which turns a control byte into '?', so that a name cannot
// break the line it is printed on; the identifier is printed as it is.
std::string Describe(const PictureEntry& picture) {
  return Printable(picture.name) + " (" + picture.id + ")";
}

// A time that localtime cannot convert leaves the "?" that text starts with.
std::string LocalTime(int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  // camhost is one thread here, so the shared result of localtime is safe.
  const std::tm* fields = std::localtime(&time);
  char text[32] = "?";
  if (fields != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", fields);
  return text;
}

// These words end the "copy lost" line of RunVerify, after "which". The switch has no default, so
// the last return serves only a value outside the cases above.
const char* CopyWords(CopyState state) {
  switch (state) {
    case CopyState::kChecked:
      return "checked";
    case CopyState::kDiffers:
      return "differs from what was saved";
    case CopyState::kGone:
      return "is gone";
    case CopyState::kUnreadable:
      return "cannot be read";
  }
  return "?";
}

// Holds every picture, the checked ones too, which the text output leaves out. The counts are
// those of the verdict and are not taken again here.
nlohmann::json Json(const CardVerification& verdict) {
  nlohmann::json pictures = nlohmann::json::array();
  for (const PictureVerification& each : verdict.pictures) {
    nlohmann::json copies = nlohmann::json::array();
    for (const CopyCheck& copy : each.copies) {
      copies.push_back({{"path", copy.path},
                        {"imported_at", copy.importedAt},
                        {"camera", copy.camera},
                        {"state", CopyStateName(copy.state)}});
    }
    pictures.push_back({{"id", each.picture.id},
                        {"name", each.picture.name},
                        {"verdict", VerdictName(each.verdict)},
                        {"copies", std::move(copies)}});
  }
  return {{"can_format", verdict.CanFormat()},
          {"summary", verdict.Summary()},
          {"pictures_total", verdict.pictures.size()},
          {"checked", verdict.checked},
          {"copy_lost", verdict.copyLost},
          {"never_saved", verdict.neverSaved},
          {"problem", verdict.problem},
          {"pictures", std::move(pictures)}};
}

}  // namespace

// The history is opened before the camera, so that a run without a usable history ends without
// touching the camera.
int RunVerify(const CameraChoice& choice, const std::vector<std::string>& folders, bool json) {
  if (!ImportHistory::Available()) {
    Complain(
        "the import history is not available in this build, and only it knows where pictures "
        "were saved: nothing can be verified");
    return kExitFailed;
  }
  VerifyOptions options;
  for (const std::string& folder : folders) {
    // Made absolute against the working directory and tidied as text, without following links:
    // from /home/u, "../x/./in" becomes "/home/x/in".
    options.folders.push_back(fs::absolute(folder).lexically_normal().string());
  }
  InstallInterruptHandler();
  // Written to only when there is one: a history file of an earlier camhost is brought up to
  // date, which keeps the SHA-256 lookups; none is made where nothing was imported.
  std::error_code code;
  // Given an error code, exists answers false instead of throwing, so a path that cannot be
  // examined counts as no history.
  const bool none = !fs::exists(ImportHistory::DefaultPath(), code);
  std::unique_ptr<ImportHistory> history = ImportHistory::OpenDefault(none);
  if (!history->usable()) {
    Complain(history->problem());
    return kExitFailed;
  }
  int exitCode = kExitDone;
  std::unique_ptr<CameraSession> session = OpenCamera(choice, exitCode);
  if (!session) return exitCode;
  CardVerification verdict;
  {
    ProgressLine progress;
    verdict =
        VerifyCard(*session, *history, options,
                   [&](const char* stage, size_t done, size_t total, const std::string& name) {
                     // done counts from 0: of 12 pictures the first shows as [1/12], and done 11
                     // shows as [12/12] and is marked as the last. The interrupt is asked about
                     // whether or not the line is shown.
                     if (progress.shown()) {
                       progress.Show(std::string(stage) + " [" + std::to_string(done + 1) + "/" +
                                         std::to_string(total) + "] " + Printable(name),
                                     done + 1 == total);
                     }
                     return !InterruptRequested();
                   });
  }
  if (json) {
    // Without the replace handler, dump would throw on a name that is not UTF-8 and no verdict
    // would come out.
    std::cout << Json(verdict).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
              << "\n";
  } else {
    for (const PictureVerification& each : verdict.pictures) {
      if (each.verdict == PictureVerdict::kChecked) continue;
      if (each.verdict == PictureVerdict::kNeverSaved) {
        std::printf("never saved: %s\n", Describe(each.picture).c_str());
        continue;
      }
      // Such a picture was saved once, but has no copy to judge; the loop below then prints
      // nothing, so this line is its only one.
      if (each.copies.empty()) {
        std::printf("no copy in the folders given: %s\n", Describe(each.picture).c_str());
      }
      for (const CopyCheck& copy : each.copies) {
        std::printf("copy lost: %s: saved %s as %s, which %s\n", Describe(each.picture).c_str(),
                    LocalTime(copy.importedAt).c_str(), copy.path.c_str(), CopyWords(copy.state));
      }
    }
    std::printf("%s\n", verdict.Summary().c_str());
  }
  std::fflush(stdout);
  // The exit code is the same for text and JSON, so a script can go by it alone: done only when
  // the card can be formatted.
  return verdict.CanFormat() ? kExitDone : kExitFailed;
}

}  // namespace host
