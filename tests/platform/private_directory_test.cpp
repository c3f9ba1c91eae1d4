/*
 * Exercises the opening of an owner-only folder and the work done inside it, against real files,
 * links and modes in a temporary folder. A path is first opened as a directory handle, and new
 * files and existence checks then go through that handle by name. Failures are compared by errno
 * and by a flag that tells a refusal or a taken name from other errors. The helpers read modes and
 * contents back by path, independently of the handle.
 */
#include "platform/private_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "support/temp_folder.h"

namespace {

using testing_support::TempFolder;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Uses lstat, so a link would report its own mode and not its target's. The mask 07777 keeps the
// setuid, setgid and sticky bits as well as the permissions, so a comparison with 0700 also fails
// on a stray special bit. If lstat fails, the zeroed struct gives mode 0.
mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(PrivateDirectoryTest, MissingFolderIsCreatedForTheOwnerAloneAndThenOpened) {
  // Trailing slashes must not change the outcome. Each suffix gets its own temporary folder, so
  // that round 0 always finds the folder missing and round 1 finds the one just created.
  for (const char* suffix : {"", "/", "//"}) {
    SCOPED_TRACE(std::string("suffix '") + suffix + "'");
    TempFolder temp;
    const std::string folder = temp.Join("imgtmp");
    for (int round = 0; round < 2; ++round) {  // created, then found
      platform::Result<platform::Directory, platform::DirectoryError> opened =
          platform::OpenPrivateDirectory(folder + suffix);
      EXPECT_TRUE(opened.ok()) << opened.error().nativeError;
    }
    EXPECT_EQ(ModeOf(folder), 0700u);
  }
}

TEST(PrivateDirectoryTest, RefusesWhatIsNotAPrivateFolderOfOurs) {
  struct Case {
    const char* what;
    // Makes the thing at "candidate" inside the temporary folder.
    std::function<void(const TempFolder&)> plant;
    const char* suffix;
    // True when something exists but is not acceptable, false when the open failed for another
    // reason, such as a missing parent.
    bool refused;
    int nativeError;
  };
  const auto privateTarget = [](const TempFolder& temp) {
    // The target itself has mode 0700, so the link is the only thing left to object to.
    ASSERT_EQ(mkdir(temp.Join("target").c_str(), 0700), 0);
    ASSERT_EQ(symlink(temp.Join("target").c_str(), temp.Join("candidate").c_str()), 0);
  };
  const Case cases[] = {
      {"link to a private folder", privateTarget, "", true, ELOOP},
      {"link to a private folder, trailing slash", privateTarget, "/", true, ELOOP},
      {"regular file", [](const TempFolder& temp) { WriteText(temp.Join("candidate"), "x"); }, "",
       true, ENOTDIR},
      {"folder open to everyone",
       [](const TempFolder& temp) {
         ASSERT_EQ(mkdir(temp.Join("candidate").c_str(), 0700), 0);
         // mkdir's mode is cut by the umask, chmod's is not: under umask 022, mkdir with 0777
         // would leave 0755.
         ASSERT_EQ(chmod(temp.Join("candidate").c_str(), 0777), 0);
       },
       "", true, EACCES},
      {"folder the group may read",
       [](const TempFolder& temp) {
         ASSERT_EQ(mkdir(temp.Join("candidate").c_str(), 0700), 0);
         ASSERT_EQ(chmod(temp.Join("candidate").c_str(), 0750), 0);
       },
       "", true, EACCES},
      {"missing parent", [](const TempFolder&) {}, "/below", false, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    c.plant(temp);
    platform::Result<platform::Directory, platform::DirectoryError> opened =
        platform::OpenPrivateDirectory(temp.Join("candidate") + c.suffix);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().refused, c.refused);
    // Opening a link with O_DIRECTORY|O_NOFOLLOW may be reported either way.
    if (c.nativeError == ELOOP) {
      EXPECT_TRUE(opened.error().nativeError == ELOOP || opened.error().nativeError == ENOTDIR)
          << opened.error().nativeError;
    } else {
      EXPECT_EQ(opened.error().nativeError, c.nativeError);
    }
  }
}

TEST(PrivateDirectoryTest, NewFilesAreOwnerOnlyAndNeverReplaceOrFollowWhatExists) {
  TempFolder temp;
  platform::Result<platform::Directory, platform::DirectoryError> opened =
      platform::OpenPrivateDirectory(temp.Join("imgtmp"));
  ASSERT_TRUE(opened.ok());
  platform::DirectoryHandle* directory = opened->get();

  platform::Result<platform::File, platform::CreateFileError> created =
      platform::CreateNewFileInDirectory(directory, "~im0.jpg");
  ASSERT_TRUE(created.ok()) << created.error().nativeError;
  ASSERT_TRUE(platform::WriteFile(created->get(), "jpeg", 4).ok());
  // Moves the file out of the result, so the handle belongs to CloseFile from here on.
  ASSERT_TRUE(platform::CloseFile(std::move(created).value()).ok());
  EXPECT_EQ(ModeOf(temp.Join("imgtmp/~im0.jpg")), 0600u);

  WriteText(temp.Join("outside"), "keep");
  // One link leads to an existing file and the other to nothing. Following the first could
  // overwrite "keep"; following the second could create "nowhere". The checks after the loop look
  // for both effects.
  ASSERT_EQ(symlink(temp.Join("outside").c_str(), temp.Join("imgtmp/~im1.jpg").c_str()), 0);
  ASSERT_EQ(symlink(temp.Join("nowhere").c_str(), temp.Join("imgtmp/~im2.jpg").c_str()), 0);
  for (const char* taken : {"~im0.jpg", "~im1.jpg", "~im2.jpg"}) {
    SCOPED_TRACE(taken);
    platform::Result<platform::File, platform::CreateFileError> again =
        platform::CreateNewFileInDirectory(directory, taken);
    ASSERT_FALSE(again.ok());
    EXPECT_TRUE(again.error().nameTaken);
    EXPECT_EQ(again.error().nativeError, EEXIST);
  }
  EXPECT_EQ(ReadAll(temp.Join("imgtmp/~im0.jpg")), "jpeg");
  EXPECT_EQ(ReadAll(temp.Join("outside")), "keep");
  EXPECT_FALSE(platform::PathExists(temp.Join("nowhere")));

  // No "sub" folder exists, so merely trying to open the path would give ENOENT. EINVAL shows that
  // the name itself was turned down, and nameTaken stays false because no other name collision is
  // involved.
  platform::Result<platform::File, platform::CreateFileError> nested =
      platform::CreateNewFileInDirectory(directory, "sub/x.jpg");
  ASSERT_FALSE(nested.ok());
  EXPECT_FALSE(nested.error().nameTaken);
  EXPECT_EQ(nested.error().nativeError, EINVAL);
}

TEST(PrivateDirectoryTest, ExistsInDirectorySeesLinksWithoutFollowingThem) {
  TempFolder temp;
  platform::Result<platform::Directory, platform::DirectoryError> opened =
      platform::OpenPrivateDirectory(temp.Join("imgtmp"));
  ASSERT_TRUE(opened.ok());
  WriteText(temp.Join("imgtmp/file"), "x");
  WriteText(temp.Join("file-outside"), "x");
  ASSERT_EQ(symlink(temp.Join("nowhere").c_str(), temp.Join("imgtmp/dangling").c_str()), 0);
  struct Case {
    const char* name;
    bool exists;
  };
  // A lookup that followed links would report "dangling" as missing. "../file-outside" does exist
  // on disk, so false there means that a name leading out of the directory is not looked up.
  for (const Case& c : {Case{"file", true}, Case{"dangling", true}, Case{"missing", false},
                        Case{"../file-outside", false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::ExistsInDirectory(opened->get(), c.name), c.exists);
  }
}

}  // namespace
