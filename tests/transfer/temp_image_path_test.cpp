/*
 * Checks how the folder and name of a temporary image are chosen: the environment variables
 * consulted, the counter with its steps and wrap, and the fresh folder used when the expected one
 * is not this user's alone. The fixture points TMP at a folder of its own and sets the counter to
 * zero, because both are state of the process that later calls build on. On POSIX systems, forked
 * children and a second user also leave folders behind or plant them, and the tests then look at
 * what this process keeps, removes or avoids.
 */
#include "transfer/temp_image_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/process_folder.h"
#include "platform/system_calls.h"
#include "platform/temp_directory.h"
#include "support/os_faults.h"
#include "support/simulated_camera.h"
#include "support/temp_folder.h"
#include "support/temp_image_counter.h"

#if !defined(_WIN32)
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>

#include "support/second_user.h"
#endif

namespace {

using transfer::MakeTempImagePath;
using transfer::SetTempImageCounter;

const std::string kSeparator(1, platform::PathSeparator());

// A missing folder passes too, since either way nothing was put there; callers can therefore use
// this for folders that only some of their cases create.
bool IsEmptyOrMissing(const std::string& folder) {
  std::error_code error;
  return !std::filesystem::exists(folder, error) || std::filesystem::is_empty(folder, error);
}

class TempImagePathTest : public ::testing::Test {
protected:
  void SetUp() override {
    environment.Set("TMP", temp.path().c_str());
    environment.Set("TEMP", nullptr);
    SetTempImageCounter(0);
  }
  void TearDown() override { platform::ResetSystemCalls(); }

  // This process's folder for the current TMP; made by the call.
  static std::string Folder() { return transfer::ProcessTempImageFolder(); }
  // Puts the expected path together from its parts without creating anything, unlike Folder(), and
  // ends in a separator so that it can serve as a prefix.
  std::string UserFolder() const {
    return temp.path() + kSeparator + "imgtmp" + platform::PerUserFolderSuffix() + kSeparator;
  }

  testing_support::TempFolder temp;
  // Declared after the folder and so destroyed before it.
  testing_support::ScopedEnvironment environment;
};

TEST_F(TempImagePathTest, CountsUpFromZeroInAPrivateFolderOfTheProcessInTheUsersFolder) {
  const std::string first = MakeTempImagePath().path;
  EXPECT_EQ(first, Folder() + "~im0.jpg");
  EXPECT_EQ(MakeTempImagePath().path, Folder() + "~im1.jpg");
  EXPECT_EQ(Folder().rfind(UserFolder() + platform::kProcessFolderPrefix, 0), 0u) << Folder();
  for (const std::string& folder : {UserFolder(), Folder()}) {
    SCOPED_TRACE(folder);
    struct stat status;
    // The trailing separator is cut off because with it lstat would follow a link, and a link to a
    // folder would pass for a folder.
    ASSERT_EQ(lstat(folder.substr(0, folder.size() - 1).c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    if (testing_support::HasPosixModes()) {
      EXPECT_EQ(status.st_mode & 0777, 0700u);
    }
  }
}

TEST_F(TempImagePathTest, StepsOverTakenNamesByTen) {
  MakeTempImagePath();  // creates the folder
  // The call above used up number 0, so the counter is set back to make the search start on a
  // taken name. It then goes 0, 10, 20, and the counter continues from 21 rather than returning to
  // the numbers skipped.
  SetTempImageCounter(0);
  std::ofstream(Folder() + "~im0.jpg") << "x";
  std::ofstream(Folder() + "~im10.jpg") << "x";
  EXPECT_EQ(MakeTempImagePath().path, Folder() + "~im20.jpg");
  EXPECT_EQ(transfer::TempImageCounter(), 21);
  EXPECT_EQ(MakeTempImagePath().path, Folder() + "~im21.jpg");
}

TEST_F(TempImagePathTest, CounterWrapsToNegativeNames) {
  // The counter has 16 bits: after 32767 comes -32768. The step of ten wraps as well: 32760 + 10
  // is 32770, which less 65536 gives -32766.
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
  const std::string inBase = UserFolder();
#if defined(_WIN32)
  const std::string fallback = "c:\\imgtmp\\";
  const Value unsetTmpdir;  // Windows reads no TMPDIR
#else
  const std::string fallback = "/tmp/imgtmp-" + std::to_string(geteuid()) + "/";
  const Value unsetTmpdir = base;
#endif
  // TMP is preferred to TEMP, and TEMP to TMPDIR where that is read; an empty value counts as
  // unset, and a trailing separator is not doubled. On Windows the TMPDIR case carries no value
  // and so expects the fallback.
  const Case cases[] = {
      {base, "/elsewhere", {}, inBase},
      {base + kSeparator, {}, {}, inBase},
      {{}, base, {}, inBase},
      {"", base, {}, inBase},
      {{}, {}, unsetTmpdir, unsetTmpdir ? inBase : fallback},
      {"", "", "", fallback},
      {{}, {}, {}, fallback},
  };
  // Null stands for a variable to be unset, and a googletest message can print a null pointer. The
  // reference parameter matters, as the returned pointer points into the case's own string.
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

TEST_F(TempImagePathTest, FolderThatIsNotThisUsersAloneIsLeftAloneForAFreshOne) {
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
    // Exactly the name the user's folder would have, so the choice has to deal with what is
    // planted there.
    const std::string planted = other.Join("imgtmp" + platform::PerUserFolderSuffix());
    c.make(planted, other.Join("elsewhere"));
    transfer::TempImagePath chosen = MakeTempImagePath();
    ASSERT_TRUE(chosen.folder);
    EXPECT_EQ(chosen.path.rfind(planted + "-", 0), 0u) << chosen.path;
    EXPECT_EQ(MakeTempImagePath().path.rfind(planted + "-", 0), 0u) << "the fresh folder is kept";
    // Only the link case creates this folder, and there it proves that nothing was written through
    // the link.
    EXPECT_TRUE(IsEmptyOrMissing(other.Join("elsewhere")));
  }
}

TEST_F(TempImagePathTest, GivesUpWhenEveryNameIsTaken) {
  // The folder is made while names can still be had, so the failure below comes from the names
  // alone. Giving up shows as a result without a folder.
  MakeTempImagePath();
  testing_support::MakeEveryNameTaken();
  transfer::TempImagePath chosen = MakeTempImagePath();
  EXPECT_FALSE(chosen.folder);
}

#if !defined(_WIN32)

// A process that made its folder and a download there, then waits until told to end.
class FolderOwner {
public:
  // Two pipes join the processes: the child reports its path through the first and then blocks on
  // the second until the parent closes it. If a pipe or the fork fails, the path stays empty,
  // which the test checks before going on.
  explicit FolderOwner(const std::string& tmp) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // Without this the child would itself hold the writing end open, and its read below would
      // never see the end of the pipe.
      close(release_[1]);
      setenv("TMP", tmp.c_str(), 1);
      transfer::TempImagePath chosen = MakeTempImagePath();
      platform::Result<platform::File, platform::CreateFileError> created =
          platform::CreateNewFileInDirectory(chosen.folder, chosen.fileName);
      // A failed creation sends the line end alone; the parent takes one byte as no path and
      // otherwise strips that last byte.
      const std::string line = created.ok() ? chosen.path + "\n" : "\n";
      if (write(ready[1], line.data(), line.size()) < 0) _exit(1);
      char byte;
      // A negative result, such as a wait interrupted by a signal, is tried again; zero, at the
      // end of the pipe, lets the child finish.
      while (read(release_[0], &byte, 1) < 0) {
      }
      // Leaves without running the exit handlers and static destructors copied from the test
      // program.
      _exit(0);
    }
    // With its own copy closed, the parent's read ends even if the child dies before writing.
    close(ready[1]);
    close(release_[0]);
    char buffer[4096];
    ssize_t got = read(ready[0], buffer, sizeof buffer);
    close(ready[0]);
    if (got > 1) path_.assign(buffer, static_cast<size_t>(got) - 1);
  }
  ~FolderOwner() {
    close(release_[1]);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  const std::string& path() const { return path_; }
  void Kill() {
    kill(pid_, SIGKILL);
    // Waiting makes sure that the process is really gone before the test looks at its folder.
    // Clearing the id afterwards keeps the destructor from waiting a second time.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
  std::string path_;
};

TEST_F(TempImagePathTest, WhatADeadProcessLeftIsRemovedAndALiveOnesFilesAreKept) {
  struct Case {
    const char* what;
    bool killed;
  };
  for (const Case& c : {Case{"killed with SIGKILL", true}, Case{"still running", false}}) {
    SCOPED_TRACE(c.what);
    testing_support::TempFolder tmp;
    // Declared after the folder, so the child is told to end and waited for before that folder
    // goes away.
    FolderOwner owner(tmp.path());
    ASSERT_FALSE(owner.path().empty());
    ASSERT_TRUE(std::filesystem::exists(owner.path()));
    if (c.killed) owner.Kill();

    // This process's first download under that TMP looks at the user's folder.
    testing_support::ScopedEnvironment scoped;
    scoped.Set("TMP", tmp.path().c_str());
    transfer::TempImagePath mine = MakeTempImagePath();
    ASSERT_TRUE(mine.folder);
    EXPECT_EQ(std::filesystem::exists(owner.path()), !c.killed) << owner.path();
    // The dead process's folder itself must go, not just the image in it.
    const std::string ownerFolder = owner.path().substr(0, owner.path().rfind('/'));
    EXPECT_EQ(std::filesystem::exists(ownerFolder), !c.killed);
  }
}

TEST_F(TempImagePathTest, FolderPlantedByAnotherUserNeitherBlocksNorRedirects) {
  if (!testing_support::CanRunAsSecondUser()) GTEST_SKIP() << "needs root to switch to nobody";
  struct Case {
    const char* what;
    int (*plant)(const std::string& folder);
  };
  const Case cases[] = {
      {"a folder open to all", [](const std::string& f) { return mkdir(f.c_str(), 0777); }},
      {"a link to the attacker's folder",
       [](const std::string& f) {
         const std::string theirs = f + ".theirs";
         if (mkdir(theirs.c_str(), 0777) != 0) return -1;
         return symlink(theirs.c_str(), f.c_str());
       }},
      {"a file", [](const std::string& f) { return open(f.c_str(), O_CREAT | O_WRONLY, 0666); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempFolder shared;
    // Like a system's shared temporary folder: everyone may create entries, but the sticky bit
    // keeps ordinary users from removing those of others.
    ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
    const std::string planted = shared.Join("imgtmp" + platform::PerUserFolderSuffix());
    ASSERT_EQ(testing_support::RunAsSecondUser([&] { return c.plant(planted) < 0 ? 1 : 0; }), 0);

    testing_support::ScopedEnvironment scoped;
    scoped.Set("TMP", shared.path().c_str());
    transfer::TempImagePath chosen = MakeTempImagePath();
    ASSERT_TRUE(chosen.folder) << "another user's plant blocked the download";
    platform::Result<platform::File, platform::CreateFileError> created =
        platform::CreateNewFileInDirectory(chosen.folder, chosen.fileName);
    ASSERT_TRUE(created.ok());
    struct stat status;
    ASSERT_EQ(lstat(chosen.path.c_str(), &status), 0);
    // The file must belong to the user running the test, even though the other user got to the
    // expected folder name first.
    EXPECT_EQ(status.st_uid, geteuid());
    EXPECT_EQ(chosen.path.rfind(planted + "-", 0), 0u) << chosen.path;
    EXPECT_TRUE(IsEmptyOrMissing(planted + ".theirs"));
  }
}

#endif

}  // namespace
