// A test that runs camhost on a card folder of its own, with the plug-in's temporary files, the
// output and the import history all kept in this test's folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/camhost_process.h"
#include "support/temp_folder.h"

namespace camhost_test {

// A picture as camhost list --json gives it.
struct Listed {
  int position;
  std::string id;
  std::string name;
  std::string camera;  // the camera's name, as its module reports it
};

// Each line of camhost's --json output, parsed.
inline std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

class CamhostFolderTest : public ::testing::Test {
protected:
  void SetUp() override { std::filesystem::create_directories(tmp_); }

  // The plug-in's temporary files go to this test's folder; no card from the caller's environment.
  Environment Defaults(Environment environment) const {
    environment.emplace("TMP", tmp_.string());
    environment.emplace("SIMCAM_CARD", "");
    environment.emplace("SIMCAM_FAIL_IMAGE", "");
    environment.emplace("SIMCAM_FAIL_IMAGE_ONCE", "");
    environment.emplace("SIMCAM_STALL_IMAGE", "");
    environment.emplace("SIMCAM_STALL_IMAGE_PARTWAY", "");
    environment.emplace("SIMCAM_STALL_THUMBNAIL", "");
    environment.emplace("CAMERA_TEST_TRANSFER_STALL_MILLISECONDS", "");
    // The import history is this test's own.
    environment.emplace("XDG_STATE_HOME", state_.string());
    // And so are its settings: never the user's.
    environment.emplace("XDG_CONFIG_HOME", config_.string());
    return environment;
  }

  // camhost on this test's card.
  Outcome Camhost(std::vector<std::string> arguments, Environment environment = {},
                  const std::string& input = "") const {
    arguments.insert(arguments.begin(), {"--card", card_.string()});
    return RunCamhost(arguments, Defaults(std::move(environment)), input);
  }

  std::vector<Listed> List() const {
    Outcome outcome = Camhost({"list", "--json"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    std::vector<Listed> listed;
    for (const nlohmann::json& entry : nlohmann::json::parse(outcome.out)) {
      listed.push_back({entry["position"], entry["id"], entry["name"], entry.value("camera", "")});
    }
    return listed;
  }

  testing_support::TempFolder folder_;
  const std::filesystem::path card_ = std::filesystem::path(folder_.path()) / "card";
  const std::filesystem::path tmp_ = std::filesystem::path(folder_.path()) / "tmp";
  const std::filesystem::path out_ = std::filesystem::path(folder_.path()) / "out";
  const std::filesystem::path state_ = std::filesystem::path(folder_.path()) / "state";
  const std::filesystem::path config_ = std::filesystem::path(folder_.path()) / "config";
  const std::filesystem::path settingsFile_ = config_ / "camhost" / "settings.json";
};

}  // namespace camhost_test
