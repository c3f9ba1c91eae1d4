#include "host/session/camera_session.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "host/session/install_places.h"
#include "host/session/progress.h"
#include "host/session/sample_card.h"
#include "platform/native_error.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// The name the plug-in loads its camera module by.
constexpr char kModuleName[] = "e300.dll";
constexpr char kModuleEntry[] = "MaidEntry";
// Only the simulated camera has it: it tells that module which folder to serve as its card.
constexpr char kUseCardFolderExport[] = "SimcamUseCardFolder";
using UseCardFolderFunction = int (*)(const char* folder);  // 1 when it serves the folder
constexpr char kCreationText[] = "0,0";
// The libgphoto2 module's port, and how a port that is a folder on this machine starts.
constexpr char kGphoto2PortVariable[] = "CAMERA_GPHOTO2_PORT";
constexpr char kFolderPortPrefix[] = "disk:";
// The sample card maker's file name, beside the simulated camera module; empty when this build has
// none (it needs the JPEG libraries, which some targets lack). Set by the build.
constexpr char kSampleCardMaker[] = CAMHOST_SAMPLE_CARD_MAKER;

// What an installed camhost opens when no module is named: "gphoto2" where the build has the
// libgphoto2 module, else "sim". Set by the build.
constexpr char kInstalledDefaultCamera[] = CAMHOST_INSTALLED_DEFAULT_CAMERA;
// The account's text, the camera's model as its module names it, is cut to this.
constexpr int kCameraNameBytes = 256;

std::string Tidy(const fs::path& path) {
  std::error_code code;
  fs::path tidy = fs::weakly_canonical(path, code);
  return (code ? path : tidy).string();
}

std::string ModulePath(const std::string& camera) {
  const InstallPlaces& places = FindInstallPlaces();
  if (camera == "sim") return places.simulatedCameraFolder + "/" + kModuleName;
  if (camera == "gphoto2") return places.gphoto2Folder + "/" + kModuleName;
  return Tidy(camera);
}

// The card folder named for the simulated camera, else empty.
std::string NamedCard(const CameraChoice& choice) {
  if (!choice.cardFolder.empty()) return Tidy(choice.cardFolder);
  if (const char* fromEnvironment = std::getenv("SIMCAM_CARD")) {
    if (*fromEnvironment != 0) return Tidy(fromEnvironment);
  }
  return {};
}

std::string AccountText(Account& account) {
  char text[kCameraNameBytes] = {};
  if (account.GetAccountText(text, sizeof text) != 0) return {};
  text[sizeof text - 1] = '\0';
  return text;
}

// The folder that the libgphoto2 module's folder driver serves, when its port names one.
std::string FolderPort() {
  const char* port = std::getenv(kGphoto2PortVariable);
  if (port == nullptr ||
      std::strncmp(port, kFolderPortPrefix, std::strlen(kFolderPortPrefix)) != 0 ||
      port[std::strlen(kFolderPortPrefix)] == '\0') {
    return {};
  }
  return Tidy(port + std::strlen(kFolderPortPrefix));
}

std::string ChooseCard(const CameraChoice& choice, const std::string& modulePath,
                       OpenFailure& failure) {
  if (std::string named = NamedCard(choice); !named.empty()) return named;
  if (kSampleCardMaker[0] == '\0') {
    failure.message =
        "there is no sample card on this build: its maker needs libjpeg-turbo, which this build "
        "is made without; name a folder of JPEG files with --card DIR (or SIMCAM_CARD)";
    return {};
  }
  const std::string folder = SampleCardFolder();
  const std::string generator = (fs::path(modulePath).parent_path() / kSampleCardMaker).string();
  std::string error;
  if (!EnsureSampleCard(folder, generator, error)) {
    failure.message = error + " (or name a folder of JPEG files with --card DIR)";
    return {};
  }
  return folder;
}

uint32_t WaitFromEnvironment() {
  const char* text = std::getenv(kCameraWaitVariable);
  if (text == nullptr || *text == '\0') return camera::kCameraLockWaitMilliseconds;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  return *end == '\0' && value <= UINT32_MAX ? static_cast<uint32_t>(value)
                                             : camera::kCameraLockWaitMilliseconds;
}

std::string Seconds(uint32_t milliseconds) {
  const uint32_t seconds = (milliseconds + 500) / 1000;
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace

std::string ChosenCamera(const CameraChoice& choice) {
  if (!choice.camera.empty()) return choice.camera;
  if (!NamedCard(choice).empty()) return "sim";
  return FindInstallPlaces().installed ? kInstalledDefaultCamera : "sim";
}

CameraTurn::~CameraTurn() {
  // A turn is only made with a lock that was taken, so the release cannot be refused.
  if (mutex_ != nullptr) static_cast<void>(platform::ReleaseNamedMutex(mutex_));
}

CameraTurn CameraSession::TakeTurn() {
  // In slices, so that Ctrl+C ends a long wait.
  constexpr uint32_t kSliceMilliseconds = 250;
  uint32_t waited = 0;
  bool said = false;
  for (;;) {
    const uint32_t until =
        said ? waitMilliseconds_ : std::min(waitMilliseconds_, kQuietWaitMilliseconds);
    const uint32_t slice = std::min(kSliceMilliseconds, until - waited);
    const platform::WaitResult result = platform::WaitForNamedMutex(cameraLock_.get(), slice);
    if (!result.ok()) {
      return CameraTurn(nullptr, "the camera lock cannot be taken: " +
                                     platform::NativeErrorMessage(result.error().nativeError));
    }
    switch (*result) {
      case platform::WaitStatus::kSignalled:
      // The last holder died holding it: the camera is free, and this turn is as good as any.
      case platform::WaitStatus::kAbandoned:
        return CameraTurn(cameraLock_.get(), {});
      case platform::WaitStatus::kTimedOut:
        break;
    }
    waited += slice;
    if (waited >= waitMilliseconds_) {
      return CameraTurn(nullptr, "the camera is busy: another program has used it for " +
                                     Seconds(waitMilliseconds_) + " without letting it go");
    }
    if (InterruptRequested())
      return CameraTurn(nullptr, "interrupted while waiting for the camera");
    if (!said && waited >= kQuietWaitMilliseconds) {
      std::cerr << "camhost: waiting for the camera: another program is using it\n" << std::flush;
      said = true;
    }
  }
}

bool CameraSession::Refresh(std::string& error) {
  CameraTurn turn = TakeTurn();
  if (!turn) {
    error = turn.error();
    return false;
  }
  if (account_->Refresh() != 0) {
    error = "the list cannot be read again from " + description_;
    return false;
  }
  return true;
}

std::vector<std::string> CameraSession::CardFoldersFor(const CameraChoice& choice) {
  const std::string camera = ChosenCamera(choice);
  const bool simulated = camera == "sim";
  std::vector<std::string> folders;
  if (camera != "gphoto2") {
    const std::string named = NamedCard(choice);
    // The sample card as it stands: it is made only when the camera opens.
    folders.push_back(named.empty() && kSampleCardMaker[0] != '\0' ? SampleCardFolder() : named);
  }
  if (!simulated) folders.push_back(FolderPort());
  std::erase(folders, std::string());
  return folders;
}

std::unique_ptr<CameraSession> CameraSession::Open(const CameraChoice& choice,
                                                   OpenFailure& failure) {
  std::unique_ptr<CameraSession> session(new CameraSession);
  CameraChoice chosen = choice;
  chosen.camera = ChosenCamera(choice);
  const std::string modulePath = ModulePath(chosen.camera);
  if (!session->LoadModule(chosen, modulePath, failure) ||
      !session->ChooseCard(chosen, modulePath, failure) || !session->LoadPlugin(chosen, failure) ||
      !session->OpenCameraLock(failure) || !session->OpenAccount(failure)) {
    return nullptr;
  }
  session->NameCamera(modulePath);
  return session;
}

bool CameraSession::LoadModule(const CameraChoice& choice, const std::string& modulePath,
                               OpenFailure& failure) {
  std::error_code code;
  if (!fs::exists(modulePath, code)) {
    failure.message = "camera module not found: " + modulePath;
    const std::string& buildFolder = FindInstallPlaces().buildFolder;
    if ((choice.camera == "sim" || choice.camera == "gphoto2") && !buildFolder.empty()) {
      failure.message += " (build it with the others: cmake --build " + buildFolder + ")";
    }
    return false;
  }
  // Loaded before the plug-in, so that the plug-in's load of the bare module name finds this one.
  std::string error;
  module_ = Library::Open(modulePath, error, /*keepLoaded=*/true);
  if (!module_) {
    failure.message = "camera module " + modulePath + " cannot be loaded: " + error;
    return false;
  }
  if (module_->Find(kModuleEntry) == nullptr) {
    failure.message = modulePath + " is not a camera module: it has no " + kModuleEntry;
    return false;
  }
  if (!module_->AnswersToName(kModuleName)) {
    failure.message =
        modulePath + " is not named " + kModuleName +
        " once loaded (its SONAME, or on Windows its file name), so the plug-in would not use it";
    return false;
  }
  return true;
}

bool CameraSession::ChooseCard(const CameraChoice& choice, const std::string& modulePath,
                               OpenFailure& failure) {
  auto useCardFolder = reinterpret_cast<UseCardFolderFunction>(module_->Find(kUseCardFolderExport));
  if (useCardFolder == nullptr) {
    if (!choice.cardFolder.empty()) {
      failure.message = "--card works with the simulated camera only, not with " + modulePath;
      failure.usage = true;
      return false;
    }
    description_ = "camera module " + modulePath;
    cardFolder_ = FolderPort();
    realCamera_ = true;
    return true;
  }
  const std::string card = host::ChooseCard(choice, modulePath, failure);
  if (card.empty()) return false;
  std::error_code code;
  if (!fs::is_directory(card, code)) {
    failure.message = "card folder not found: " + card;
    return false;
  }
  // The module also reads the variable when it opens; both say the same.
  SetEnvironment("SIMCAM_CARD", card);
  if (useCardFolder(card.c_str()) == 0) {
    failure.message = "the simulated camera cannot serve the card folder " + card;
    return false;
  }
  description_ = "simulated camera, card " + card;
  cardFolder_ = card;
  if (card == SampleCardFolder()) sampleCard_ = card;
  return true;
}

bool CameraSession::LoadPlugin(const CameraChoice& choice, OpenFailure& failure) {
  const std::string pluginPath =
      choice.pluginPath.empty() ? FindInstallPlaces().plugin : Tidy(choice.pluginPath);
  std::error_code code;
  if (!fs::exists(pluginPath, code)) {
    failure.message = "camera plug-in not found: " + pluginPath;
    return false;
  }
  std::string error;
  plugin_ = Library::Open(pluginPath, error);
  if (!plugin_) {
    failure.message = "camera plug-in " + pluginPath + " cannot be loaded: " + error;
    return false;
  }
  auto create =
      reinterpret_cast<ExtCreateAccountServiceFunction>(plugin_->Find(kCreateAccountServiceExport));
  if (create == nullptr) {
    failure.message = pluginPath + " is not the camera plug-in: it has no " +
                      std::string(kCreateAccountServiceExport);
    return false;
  }
  // A plug-in of an earlier camhost may not say why a transfer failed.
  transferFailure_ = reinterpret_cast<camera::TransferFailureFunction>(
      plugin_->Find(camera::kTransferFailureExport));
  service_.reset(create(kCreationText));
  if (!service_) {
    failure.message = "the camera plug-in gave no account service";
    return false;
  }
  return true;
}

camera::TransferFailure CameraSession::LastTransferFailure() const {
  if (transferFailure_ == nullptr) return camera::TransferFailure::kFailed;
  return static_cast<camera::TransferFailure>(transferFailure_());
}

bool CameraSession::OpenCameraLock(OpenFailure& failure) {
  // The plug-in's own camera lock, opened the way it opens it.
  waitMilliseconds_ = WaitFromEnvironment();
  // The tests' build of the plug-in takes a lock of the tests' own; camhost takes whichever lock
  // the plug-in it loaded takes.
  using LockNameFunction = const char* (*)();
  const auto testLockName = reinterpret_cast<LockNameFunction>(plugin_->Find(kTestLockNameExport));
  const char* given = testLockName != nullptr ? testLockName() : nullptr;
  const char* name = given != nullptr ? given : camera::kCameraLockName;
  platform::OpenMutexResult lock = platform::OpenNamedMutex(name);
  if (!lock.ok()) lock = platform::CreateNamedMutex(name);
  if (!lock.ok()) {
    failure.message = "the camera lock cannot be opened: " +
                      platform::DescribeNamedMutexFailure(lock.error().nativeError);
    return false;
  }
  cameraLock_ = std::move(lock).value();
  return true;
}

bool CameraSession::OpenAccount(OpenFailure& failure) {
  CameraTurn turn = TakeTurn();
  if (!turn) {
    failure.message = turn.error();
    return false;
  }
  Ticker ticker("reading the camera's list");
  account_.reset(service_->CreateAccount(0));
  if (!account_) {
    failure.message = "the camera plug-in could not open the camera (" + description_ + ")";
    failure.noCamera = true;
    return false;
  }
  // The plug-in reports nothing itself: an empty list may be an empty card or a camera that did
  // not open. Reading the list again tells them apart, since it fails when the camera is closed;
  // camhost holds the lock, so the camera cannot be busy.
  if (account_->GetItemCount() == 0 && account_->Refresh() != 0) {
    failure.message = "no camera found: " + description_ + " opened no camera";
    failure.noCamera = true;
    failure.noRealCamera = realCamera_;
    return false;
  }
  return true;
}

void CameraSession::NameCamera(const std::string& modulePath) {
  const std::string model = AccountText(*account_);
  cameraName_ = model.empty() ? "camera module " + modulePath : model;
  description_ = cameraName_;
  if (!realCamera_) description_ += ", card " + cardFolder_;
}

CameraSession::~CameraSession() {
  account_.reset();
  cameraLock_.reset();
  service_.reset();
  plugin_.reset();
  module_.reset();
}

}  // namespace host
