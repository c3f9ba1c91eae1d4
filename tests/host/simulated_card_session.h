// camhost's camera session on the simulated camera, opened in the test's own process on a card
// folder, through the plug-in's test build (so it takes the tests' own camera lock).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "host/session/camera_session.h"
#include "support/child_process.h"

namespace testing_support {

// Null, with the reason in failure, when the session cannot be opened.
inline std::unique_ptr<host::CameraSession> OpenSimulatedCardSession(
    const std::filesystem::path& card, host::OpenFailure& failure) {
  host::CameraChoice choice;
  choice.camera = BuiltProgram("modules/simcam/e300.dll");
  choice.cardFolder = card.string();
  choice.pluginPath = BuiltProgram(std::string("plugin/for-tests/") + host::PluginFileName());
  return host::CameraSession::Open(choice, failure);
}

}  // namespace testing_support
