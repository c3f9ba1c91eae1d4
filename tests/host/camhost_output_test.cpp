// camhost import into an output folder whose file system lets it down, and of names that are bytes
// rather than text: real file systems (a small tmpfs, one made read-only mid-import) mounted in a
// mount namespace of this test's own, so that nothing outside it ever sees them. Linux only; the
// mounts need root, and their tests skip without it.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "camera/camera_lock_name.h"
#include "host/camhost_fixture.h"
#include "host/camhost_process.h"
#include "host/file_bytes.h"
#include "support/child_process.h"

namespace camhost_test {
namespace {

namespace fs = std::filesystem;

constexpr size_t kCardPictures = 12;

// Whether this process has a mount namespace of its own (made on the first call), so that what
// it mounts stays inside it and goes with it, however the test ends.
bool OwnMountNamespace() {
  static const bool own = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return own;
}

// A tmpfs of a given size on a folder, for as long as this lives.
class SmallFileSystem {
public:
  SmallFileSystem(const fs::path& folder, const std::string& size) : folder_(folder) {
    fs::create_directories(folder);
    mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  // The system refuses while a file on it is open for writing: then errno is EBUSY.
  bool MakeReadOnly() {
    return mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

private:
  fs::path folder_;
  bool mounted_ = false;
};

// The visible files of a folder, sorted.
std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name[0] != '.') names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool HoldsARunFolder(const fs::path& folder) {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(".camhost-", 0) == 0) return true;
  }
  return false;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

class CamhostOutputTest : public CamhostFolderTest {
protected:
  void SetUp() override {
    CamhostFolderTest::SetUp();
    if (const char* ready = std::getenv("CAMHOST_TEST_CARD"); ready != nullptr && *ready != '\0') {
      fs::create_directories(card_);
      for (const fs::directory_entry& entry : fs::directory_iterator(ready)) {
        fs::copy_file(entry.path(), card_ / entry.path().filename());
      }
      return;
    }
    const std::string maker = testing_support::BuiltProgram("modules/simcam/simcam_make_card");
    testing_support::ChildProcess making(maker, {card_.string()});
    ASSERT_TRUE(making.started()) << maker;
    ASSERT_EQ(making.Wait(), 0) << maker;
    ASSERT_EQ(FileNames(card_).size(), kCardPictures);
  }
};

TEST_F(CamhostOutputTest, AFullOutputStopsTheImportAtTheFirstPictureThatDoesNotFit) {
  if (!OwnMountNamespace()) GTEST_SKIP() << "needs root, to mount a small file system";
  // Room for about half of the card.
  SmallFileSystem small(out_, "256k");
  ASSERT_TRUE(small.mounted()) << strerror(errno);
  Outcome outcome = Camhost({"import", "--out", out_.string()});
  EXPECT_EQ(outcome.exitCode, 1);

  const std::vector<std::string> saved = FileNames(out_);
  ASSERT_GE(saved.size(), 1u) << outcome.err;
  ASSERT_LT(saved.size(), kCardPictures) << outcome.err;
  for (const std::string& name : saved) {
    EXPECT_EQ(ReadFile(out_ / name), ReadFile(card_ / name)) << name;
  }
  const std::string cause = "no space left on " + out_.string() + " (No space left on device)";
  EXPECT_EQ(Occurrences(outcome.err, "camhost: failed: "), 1u) << "not one a picture left\n"
                                                               << outcome.err;
  EXPECT_NE(outcome.err.find("): " + cause + "\n"), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.err.find("the transfer failed"), std::string::npos) << outcome.err;
  const std::string count = std::to_string(saved.size());
  EXPECT_NE(outcome.err.find("camhost: stopped after saving " + count + " of 12 pictures, " +
                             "which are kept: " + cause + "\n"),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(outcome.out.rfind("imported " + count + " pictures", 0), 0u) << outcome.out;
  EXPECT_FALSE(HoldsARunFolder(out_)) << "the run's own folder is gone";

  // Again, for scripts: the first picture not saved yet fails the same way, and the summary says
  // why the import stopped.
  Outcome again = Camhost({"import", "--out", out_.string(), "--json"});
  EXPECT_EQ(again.exitCode, 1);
  std::istringstream lines(again.out);
  std::string line;
  std::vector<nlohmann::json> failed;
  nlohmann::json summary;
  while (std::getline(lines, line)) {
    nlohmann::json object = nlohmann::json::parse(line);
    if (object.contains("summary")) summary = object["summary"];
    if (object.value("status", "") == "failed") failed.push_back(std::move(object));
  }
  ASSERT_EQ(failed.size(), 1u) << again.out;
  EXPECT_EQ(failed[0]["reason"], cause);
  EXPECT_EQ(summary["output_error"], cause) << again.out;
  EXPECT_EQ(summary["saved"], 0) << again.out;
  EXPECT_EQ(FileNames(out_), saved);
}

TEST_F(CamhostOutputTest, AnOutputMadeReadOnlyDuringTheImportStopsItAndSaysSo) {
  if (!OwnMountNamespace()) GTEST_SKIP() << "needs root, to mount a file system";
  SmallFileSystem output(out_, "16m");
  ASSERT_TRUE(output.mounted()) << strerror(errno);
  // Another program has the camera, so camhost waits with its run folder made and no file open
  // for writing: then the file system can be made read-only under it.
  testing_support::ChildProcess holding(testing_support::BuiltProgram("tests/support/mutex_holder"),
                                        {camera::CameraMutexName(), "wait", "0"});
  ASSERT_TRUE(holding.WaitForLine("locked", 60000));
  // Its messages go to a file, read while it waits.
  const fs::path said = fs::path(folder_.path()) / "camhost";
  testing_support::ChildProcess camhost(
      "/bin/sh", {"-c", "exec \"$@\" >\"$0.out\" 2>\"$0.err\"", said.string(), "/usr/bin/env", "-u",
                  "SIMCAM_CARD", "-u", "SIMCAM_FAIL_IMAGE", "TMP=" + tmp_.string(),
                  "XDG_STATE_HOME=" + state_.string(), CamhostPath(), "--plugin", PluginPath(),
                  "--card", card_.string(), "import", "--out", out_.string()});
  ASSERT_TRUE(camhost.started());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (ReadFile(said.string() + ".err").find("waiting for the camera") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "camhost never waited";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(output.MakeReadOnly()) << strerror(errno);
  holding.CloseInput();
  EXPECT_EQ(holding.Wait(), 0);
  EXPECT_EQ(camhost.Wait(), 1);

  const std::string err = ReadFile(said.string() + ".err");
  const std::string cause = "cannot write into " + out_.string() + ": Read-only file system";
  EXPECT_EQ(Occurrences(err, "camhost: failed: "), 1u) << err;
  EXPECT_NE(err.find("): " + cause + "\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("the transfer failed"), std::string::npos) << err;
  EXPECT_NE(err.find("camhost: stopped after saving 0 of 12 pictures, which are kept: " + cause),
            std::string::npos)
      << err;
  EXPECT_TRUE(FileNames(out_).empty());
}

TEST_F(CamhostOutputTest, JsonNamesAPathThatIsNotTextByItsBytes) {
  // A card written by a system that names files in Latin-1: "café.JPG" with a lone 0xE9.
  const std::string latin1 = "caf\xe9.JPG";
  const std::string picture = ReadFile(card_ / "DSC_0001.JPG");
  fs::remove_all(card_);
  WriteFile(card_ / latin1, picture);
  WriteFile(card_ / "DSC_0002.JPG", picture + "another");

  Outcome outcome = Camhost({"import", "--out", out_.string(), "--json"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  std::istringstream lines(outcome.out);
  std::string line;
  std::vector<nlohmann::json> pictures;
  while (std::getline(lines, line)) {
    nlohmann::json object = nlohmann::json::parse(line);
    if (!object.contains("summary")) pictures.push_back(std::move(object));
  }
  ASSERT_EQ(pictures.size(), 2u) << outcome.out;
  for (const nlohmann::json& saved : pictures) {
    SCOPED_TRACE(saved.dump());
    ASSERT_TRUE(saved.contains("path")) << "kept for the scripts that read it";
    const bool text = saved["path"].get<std::string>().ends_with("DSC_0002.JPG");
    ASSERT_EQ(saved.contains("path_hex"), !text);
    const std::string path =
        text ? saved["path"].get<std::string>() : FromHex(saved["path_hex"].get<std::string>());
    EXPECT_EQ(path, (out_ / (text ? "DSC_0002.JPG" : latin1)).string());
    EXPECT_EQ(ReadFile(path), text ? picture + "another" : picture);
  }

  Outcome history = Camhost({"history", "--json"});
  ASSERT_EQ(history.exitCode, 0) << history.err;
  bool named = false;
  for (const nlohmann::json& entry : nlohmann::json::parse(history.out)) {
    if (entry.contains("path_hex")) {
      named = FromHex(entry["path_hex"].get<std::string>()) == (out_ / latin1).string();
    }
  }
  EXPECT_TRUE(named) << history.out;
}

}  // namespace
}  // namespace camhost_test
