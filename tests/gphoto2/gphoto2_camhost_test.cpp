// camhost as a user runs it, with the libgphoto2 module serving a card through the folder driver.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gphoto2/test_card.h"
#include "modules/gphoto2/gphoto2_module.h"
#include "support/child_process.h"

namespace gphoto2_test {
namespace {

struct CamhostRun {
  int exitCode;
  std::string output;  // standard output and standard error together
};

// camhost with the given arguments, in the environment of the test.
CamhostRun Camhost(const std::vector<std::string>& arguments, const std::string& scratch) {
  const std::string log = scratch + "/camhost.log";
  std::vector<std::string> shell = {"-c", "\"$0\" \"$@\" >\"$LOG\" 2>&1",
                                    testing_support::BuiltProgram("host/camhost")};
  shell.insert(shell.end(), arguments.begin(), arguments.end());
  ScopedVariable logVariable("LOG", log.c_str());
  testing_support::ChildProcess child("/bin/sh", shell);
  if (!child.started()) return {-1, "camhost did not start"};
  int exitCode = child.Wait();
  std::vector<unsigned char> bytes = ReadFile(log);
  return {exitCode, std::string(bytes.begin(), bytes.end())};
}

class CamhostTest : public ::testing::Test {
protected:
  TestCard card;
  testing_support::TempFolder scratch;
  ScopedVariable model{gphoto2_module::kModelVariable, "Directory Browse"};
  ScopedVariable port{gphoto2_module::kPortVariable, card.Port().c_str()};
  ScopedVariable tmp{"TMP", scratch.path().c_str()};
  ScopedVariable state{"XDG_STATE_HOME", scratch.Join("state").c_str()};  // its own history
};

TEST_F(CamhostTest, ImportSavesEveryPictureByteForByte) {
  const std::string out = scratch.Join("imported");
  CamhostRun run = Camhost({"--camera", "gphoto2", "import", "--out", out}, scratch.path());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const CardPicture& picture : card.pictures()) {
    EXPECT_EQ(ReadFile(out + "/" + picture.name), ReadFile(card.PathOf(picture))) << picture.name;
  }
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(out))
    files += entry.is_regular_file();
  EXPECT_EQ(files, card.pictures().size());
}

TEST_F(CamhostTest, WithNoCameraItSaysSo) {
  ScopedVariable missing(gphoto2_module::kPortVariable, ("disk:" + scratch.Join("none")).c_str());
  CamhostRun run = Camhost({"--camera", "gphoto2", "list"}, scratch.path());
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.output.find("no camera found"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace gphoto2_test
