#include "transfer/temp_image_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/system_calls.h"
#include "platform/temp_directory.h"
#include "support/os_faults.h"
#include "support/simulated_camera.h"
#include "support/temp_folder.h"

namespace {

using transfer::MakeTempImagePath;
using transfer::SetTempImageCounter;

const std::string kSeparator(1, platform::PathSeparator());

class TempImagePathTest : public ::testing::Test {
protected:
  void SetUp() override {
    environment.Set("TMP", temp.path().c_str());
    environment.Set("TEMP", nullptr);
    SetTempImageCounter(0);
  }
  void TearDown() override { platform::ResetSystemCalls(); }

  std::string Folder() const { return temp.path() + kSeparator + "imgtmp" + kSeparator; }

  testing_support::TempFolder temp;
  testing_support::ScopedEnvironment environment;
};

TEST_F(TempImagePathTest, CountsUpFromZeroInAPrivateFolder) {
  EXPECT_EQ(MakeTempImagePath().path, Folder() + "~im0.jpg");
  EXPECT_EQ(MakeTempImagePath().path, Folder() + "~im1.jpg");
  struct stat status;
  ASSERT_EQ(lstat(Folder().c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  if (testing_support::HasPosixModes()) {
    EXPECT_EQ(status.st_mode & 0777, 0700u);
  }
}

TEST_F(TempImagePathTest, StepsOverTakenNamesByTen) {
  MakeTempImagePath();  // creates the folder
  SetTempImageCounter(0);
  std::ofstream(Folder() + "~im0.jpg") << "x";
  std::ofstream(Folder() + "~im10.jpg") << "x";
  EXPECT_EQ(MakeTempImagePath().path, Folder() + "~im20.jpg");
  EXPECT_EQ(transfer::TempImageCounter(), 21);
  EXPECT_EQ(MakeTempImagePath().path, Folder() + "~im21.jpg");
}

TEST_F(TempImagePathTest, CounterWrapsToNegativeNames) {
  SetTempImageCounter(32767);
  EXPECT_EQ(MakeTempImagePath().fileName, "~im32767.jpg");
  EXPECT_EQ(MakeTempImagePath().fileName, "~im-32768.jpg");
  SetTempImageCounter(32760);
  std::ofstream(Folder() + "~im32760.jpg") << "x";
  EXPECT_EQ(MakeTempImagePath().fileName, "~im-32766.jpg");
}

TEST_F(TempImagePathTest, TemporaryDirectoryComesFromTheEnvironment) {
  using Value = std::optional<std::string>;
  struct Case {
    Value tmp, temp, tmpdir;
    std::string expected;
  };
  const std::string base = temp.path();
  const std::string inBase = base + kSeparator + "imgtmp" + kSeparator;
#if defined(_WIN32)
  const std::string fallback = "c:\\imgtmp\\";
  const Value unsetTmpdir;  // Windows reads no TMPDIR
#else
  const std::string fallback = "/tmp/imgtmp/";
  const Value unsetTmpdir = base;
#endif
  const Case cases[] = {
      {base, "/elsewhere", {}, inBase},
      {base + kSeparator, {}, {}, inBase},
      {{}, base, {}, inBase},
      {"", base, {}, inBase},
      {{}, {}, unsetTmpdir, unsetTmpdir ? inBase : fallback},
      {"", "", "", fallback},
      {{}, {}, {}, fallback},
  };
  auto text = [](const Value& v) { return v ? v->c_str() : nullptr; };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << text(c.tmp) << " | " << text(c.temp) << " | " << text(c.tmpdir));
    testing_support::ScopedEnvironment scoped;
    scoped.Set("TMP", text(c.tmp));
    scoped.Set("TEMP", text(c.temp));
    scoped.Set("TMPDIR", text(c.tmpdir));
    EXPECT_EQ(transfer::TempImageFolder(), c.expected);
  }
}

TEST_F(TempImagePathTest, RefusesAFolderThatIsNotThisUsersAlone) {
  if (!testing_support::HasPosixModes()) GTEST_SKIP() << "folder modes are POSIX";
  struct Case {
    const char* what;
    void (*make)(const std::string& folder, const std::string& elsewhere);
  };
  const Case cases[] = {
      {"open to others",
       [](const std::string& f, const std::string&) {
         mkdir(f.c_str(), 0777);
         chmod(f.c_str(), 0777);
       }},
      {"a link to a folder",
       [](const std::string& f, const std::string& e) {
         mkdir(e.c_str(), 0700);
         symlink(e.c_str(), f.c_str());
       }},
      {"a file", [](const std::string& f, const std::string&) { std::ofstream(f) << "x"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempFolder other;
    testing_support::ScopedEnvironment scoped;
    scoped.Set("TMP", other.path().c_str());
    c.make(other.Join("imgtmp"), other.Join("elsewhere"));
    transfer::TempImagePath chosen = MakeTempImagePath();
    EXPECT_FALSE(chosen.folder);
  }
}

TEST_F(TempImagePathTest, GivesUpWhenEveryNameIsTaken) {
  MakeTempImagePath();
  testing_support::MakeEveryNameTaken();
  transfer::TempImagePath chosen = MakeTempImagePath();
  EXPECT_FALSE(chosen.folder);
}

}  // namespace
