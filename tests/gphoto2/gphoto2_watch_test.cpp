// camhost import --watch and serve on a camera on USB, over PTP: libgphoto2's virtual camera takes
// new pictures while camhost has it open, appears when its port driver is linked into camhost's
// own IOLIBS folder, and goes away when the link is removed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gphoto2/virtual_ptp_camera.h"
#include "support/child_process.h"

namespace gphoto2_test {
namespace {

namespace fs = std::filesystem;

// The virtual camera's picture-taking operation: a copy of a picture of the card appears as
// DCIM/100GPHOT/GPH_0098.JPG, then GPH_0100.JPG, ...
constexpr char kTakePicture[] = "0x9999,0x0,0x64";
constexpr char kWaiting[] = "waiting for a camera: connect it and turn it on";
// Only a guard against a camhost that never gets there: nothing here is timed.
constexpr auto kPatience = std::chrono::seconds(60);

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

bool WaitUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// camhost running in the background, its output in a file, stopped with SIGINT as Ctrl+C does.
class Camhost {
public:
  Camhost(const std::vector<std::string>& arguments, const std::string& folder)
      : log_(folder + "/camhost.log"), pidFile_(folder + "/camhost.pid") {
    std::vector<std::string> shell = {
        "-c",
        "echo $$ >\"$PIDFILE\"; exec \"$0\" \"$@\" >\"$LOG\" 2>&1",
        testing_support::BuiltProgram("host/camhost"),
        "--plugin",
        testing_support::BuiltProgram("plugin/for-tests/camera_plugin.so"),
        "--camera",
        "gphoto2"};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    ScopedVariable log("LOG", log_.c_str());
    ScopedVariable pid("PIDFILE", pidFile_.c_str());
    child_ = std::make_unique<testing_support::ChildProcess>("/bin/sh", shell);
  }

  std::string Output() const { return ReadText(log_); }
  bool Says(const std::string& text) {
    return WaitUntil([&] { return Output().find(text) != std::string::npos; });
  }
  void Interrupt() {
    const int pid = std::atoi(ReadText(pidFile_).c_str());
    ASSERT_GT(pid, 0);
    kill(pid, SIGINT);
  }
  int Wait() { return child_->Wait(); }

private:
  std::string log_;
  std::string pidFile_;
  std::unique_ptr<testing_support::ChildProcess> child_;
};

class WatchTest : public VirtualPtpCameraTest {
protected:
  WatchTest() { fs::create_directories(iolibs_); }

  void PlugIn() { fs::create_symlink(vusb_, iolibs_ + "/vusb.so"); }
  void Unplug() { fs::remove(iolibs_ + "/vusb.so"); }
  void Shoot() { std::ofstream(temp.Join("shoot")) << kTakePicture << "\n"; }

  // The pictures camhost saved, relative to the output folder, with their bytes.
  std::vector<std::pair<std::string, std::string>> Saved() const {
    std::vector<std::pair<std::string, std::string>> saved;
    std::error_code code;
    if (!fs::is_directory(out, code)) return saved;
    // camhost's own run folder (.camhost-...) changes under the walk: it is left out.
    for (auto entry = fs::recursive_directory_iterator(out, code);
         !code && entry != fs::recursive_directory_iterator(); entry.increment(code)) {
      const std::string name = entry->path().filename().string();
      if (name[0] == '.') {
        entry.disable_recursion_pending();
        continue;
      }
      if (entry->is_regular_file(code)) {
        saved.emplace_back(fs::relative(entry->path(), out).string(),
                           ReadText(entry->path().string()));
      }
    }
    std::sort(saved.begin(), saved.end());
    return saved;
  }
  size_t SavedShots() const {
    size_t shots = 0;
    for (const auto& [path, bytes] : Saved())
      shots += fs::path(path).filename().string().rfind("GPH_", 0) == 0;
    return shots;
  }
  // Where the card's picture of these bytes was saved, relative to the output folder.
  std::string SavedPathOf(const std::string& bytes) const {
    for (const auto& [path, saved] : Saved()) {
      if (saved == bytes && fs::path(path).filename().string().rfind("GPH_", 0) != 0) return path;
    }
    return {};
  }

  const std::string out = temp.Join("out");
  std::string iolibs_ = temp.Join("iolibs");
  // The virtual USB port driver the build made, linked into a folder of camhost's own.
  std::string vusb_ = fs::canonical(fs::path(std::getenv("IOLIBS")) / "vusb.so").string();
  ScopedVariable ioVariable{"IOLIBS", iolibs_.c_str()};
  ScopedVariable opcodeHook{gphoto2_module::kTestOpcodeFileVariable, temp.Join("shoot").c_str()};
  ScopedVariable unplugHook{gphoto2_module::kTestUnplugFileVariable, temp.Join("unplug").c_str()};
  ScopedVariable home{"HOME", temp.Join("home").c_str()};
  ScopedVariable state{"XDG_STATE_HOME", temp.Join("state").c_str()};
  ScopedVariable cache{"XDG_CACHE_HOME", temp.Join("cache").c_str()};
  ScopedVariable config{"XDG_CONFIG_HOME", temp.Join("config").c_str()};
};

// The summary line of camhost import --json.
nlohmann::json Summary(const std::string& output) {
  const size_t at = output.rfind("{\"summary\"");
  if (at == std::string::npos) return {};
  return nlohmann::json::parse(output.substr(at, output.find('\n', at) - at))["summary"];
}

struct WatchCase {
  const char* what;
  std::vector<std::string> options;
};

class WatchLayoutTest : public WatchTest, public ::testing::WithParamInterface<WatchCase> {};

TEST_P(WatchLayoutTest, ImportsTheCardThenEachNewPictureOnceUntilCtrlC) {
  PlugIn();
  std::vector<std::string> arguments = {"import", "--watch", "--all", "--json", "--out", out};
  arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
  Camhost camhost(arguments, temp.path());
  ASSERT_TRUE(WaitUntil([&] { return Saved().size() == card.pictures().size(); }))
      << camhost.Output();
  EXPECT_EQ(SavedShots(), 0u);

  for (size_t shot = 1; shot <= 2; ++shot) {
    Shoot();
    ASSERT_TRUE(WaitUntil([&] { return SavedShots() == shot; })) << camhost.Output();
  }
  camhost.Interrupt();
  EXPECT_EQ(camhost.Wait(), 0);
  const std::string output = camhost.Output();

  // Each shot is a copy of a picture of the card, saved where the layout put that picture.
  for (const auto& [path, bytes] : Saved()) {
    if (fs::path(path).filename().string().rfind("GPH_", 0) != 0) continue;
    const std::string original = SavedPathOf(bytes);
    ASSERT_FALSE(original.empty()) << path;
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(original).parent_path()) << path;
  }
  // Nothing seen before was fetched again for a new picture.
  for (const CardPicture& picture : card.pictures()) {
    EXPECT_EQ(Count(output, "\"name\":\"" + picture.name + "\""), 1u) << output;
  }
  EXPECT_EQ(Count(output, "\"status\":\"saved\""), card.pictures().size() + 2) << output;
  const nlohmann::json summary = Summary(output);
  ASSERT_FALSE(summary.is_null()) << output;
  EXPECT_EQ(summary["saved"], card.pictures().size() + 2);
  EXPECT_EQ(summary["failed"], 0);
  EXPECT_EQ(summary["interrupted"], false);
  // One checksum manifest for the whole watch, a line for every picture it saved.
  std::vector<fs::path> manifests;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(fs::path(out) / ".camhost" / "checksums")) {
    manifests.push_back(entry.path());
  }
  ASSERT_EQ(manifests.size(), 1u);
  EXPECT_EQ(summary["checksums"], manifests[0].string());
  std::ifstream manifest(manifests[0]);
  size_t lines = 0;
  for (std::string line; std::getline(manifest, line);) ++lines;
  EXPECT_EQ(lines, card.pictures().size() + 2);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WatchLayoutTest,
                         ::testing::Values(WatchCase{"Flat", {}},
                                           WatchCase{"ByDate", {"--by-date"}}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(WatchTest, ANewPictureTheHistoryKnowsByItsBytesIsNotSavedAgain) {
  PlugIn();
  // The virtual camera's shot is a copy of a picture already imported.
  Camhost camhost({"import", "--watch", "--json", "--out", out}, temp.path());
  ASSERT_TRUE(WaitUntil([&] { return Saved().size() == card.pictures().size(); }))
      << camhost.Output();
  Shoot();
  ASSERT_TRUE(camhost.Says("\"name\":\"GPH_0098.JPG\"")) << camhost.Output();
  camhost.Interrupt();
  EXPECT_EQ(camhost.Wait(), 0);
  EXPECT_EQ(SavedShots(), 0u);
  EXPECT_NE(camhost.Output().find("\"status\":\"imported-before\""), std::string::npos)
      << camhost.Output();
}

struct PluggedLaterCase {
  const char* what;
  std::vector<std::string> arguments;  // the output folder follows
  const char* pickedUp;                // what camhost says once it has the camera
};

class PluggedLaterTest : public WatchTest,
                         public ::testing::WithParamInterface<PluggedLaterCase> {};

TEST_P(PluggedLaterTest, WaitsSayingSoOnceAndTakesTheCameraWhenItAppears) {
  std::vector<std::string> arguments = GetParam().arguments;
  arguments.push_back(out);
  Camhost camhost(arguments, temp.path());
  ASSERT_TRUE(camhost.Says(kWaiting)) << camhost.Output();
  // Long enough for camhost to have looked for the camera again.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(camhost.Output().find(GetParam().pickedUp), std::string::npos) << camhost.Output();
  PlugIn();
  ASSERT_TRUE(camhost.Says(GetParam().pickedUp)) << camhost.Output();
  camhost.Interrupt();
  EXPECT_EQ(camhost.Wait(), 0) << camhost.Output();
  EXPECT_EQ(Count(camhost.Output(), kWaiting), 1u) << camhost.Output();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, PluggedLaterTest,
    ::testing::Values(PluggedLaterCase{"ImportWatch",
                                       {"import", "--watch", "--all", "--json", "--out"},
                                       "\"status\":\"saved\""},
                      PluggedLaterCase{"Serve", {"serve", "--out"}, "camhost: gallery at http"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(WatchTest, CtrlCWhileWaitingForACameraEndsTheWatchWithItsSummary) {
  Camhost camhost({"import", "--watch", "--out", out}, temp.path());
  ASSERT_TRUE(camhost.Says(kWaiting)) << camhost.Output();
  camhost.Interrupt();
  EXPECT_EQ(camhost.Wait(), 0) << camhost.Output();
  EXPECT_NE(camhost.Output().find("imported 0 pictures"), std::string::npos) << camhost.Output();
}

TEST_F(WatchTest, PlainImportWithNoCameraFailsAtOnce) {
  Camhost camhost({"import", "--out", out}, temp.path());
  EXPECT_EQ(camhost.Wait(), 1);
  EXPECT_NE(camhost.Output().find("no camera found"), std::string::npos) << camhost.Output();
  EXPECT_EQ(camhost.Output().find(kWaiting), std::string::npos) << camhost.Output();
}

TEST_F(WatchTest, ACameraGoneMidTransferFailsThatPictureAndTheWatchWaitsForItAgain) {
  PlugIn();
  Camhost camhost({"import", "--watch", "--all", "--json", "--out", out}, temp.path());
  ASSERT_TRUE(WaitUntil([&] { return Saved().size() == card.pictures().size(); }))
      << camhost.Output();
  // Taken away just as the new picture's transfer starts.
  Unplug();
  std::ofstream(temp.Join("unplug")) << "\n";
  Shoot();
  ASSERT_TRUE(camhost.Says("the camera went away during the transfer of GPH_0098.JPG"))
      << camhost.Output();
  ASSERT_TRUE(WaitUntil([&] { return Count(camhost.Output(), kWaiting) == 1; }))
      << camhost.Output();
  EXPECT_EQ(SavedShots(), 0u);
  const std::string gone = camhost.Output();
  EXPECT_NE(gone.find("\"name\":\"GPH_0098.JPG\",\"path\":\"\",\"reason\":\"the camera went away"),
            std::string::npos)
      << gone;
  EXPECT_EQ(Count(gone, "\"status\":\"failed\""), 1u) << gone;

  // Back again: the card is read whole, as at the start, and new pictures come as before.
  PlugIn();
  ASSERT_TRUE(camhost.Says("\"status\":\"already-there\"")) << camhost.Output();
  Shoot();
  ASSERT_TRUE(WaitUntil([&] { return SavedShots() == 1; })) << camhost.Output();
  camhost.Interrupt();
  EXPECT_EQ(camhost.Wait(), 0) << camhost.Output();
  const nlohmann::json summary = Summary(camhost.Output());
  EXPECT_EQ(summary["saved"], card.pictures().size() + 1) << camhost.Output();
  EXPECT_EQ(summary["failed"], 1) << camhost.Output();
}

}  // namespace
}  // namespace gphoto2_test
