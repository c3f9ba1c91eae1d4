#include "platform/process_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A process folder as a dead process leaves it: its mark there, held by nobody.
void PlantDeadFolder(const fs::path& folder) {
  fs::create_directory(folder);
  std::ofstream(folder / platform::kProcessFolderMarkName) << "";
  std::ofstream(folder / "~im0.jpg") << "left behind";
}

TEST(ProcessFolderTest, DeadProcessesFoldersGoAndLiveOnesAndOthersStay) {
  testing_support::TempFolder temp;
  platform::Result<platform::Directory, platform::DirectoryError> parent =
      platform::OpenPrivateDirectory(temp.path());
  ASSERT_TRUE(parent.ok());
  platform::Result<platform::ProcessFolder> own = platform::CreateProcessFolder(parent->get());
  ASSERT_TRUE(own.ok()) << own.error().nativeError;
  const fs::path ownPath = fs::path(temp.path()) / platform::ProcessFolderName(own->get());
  platform::Result<platform::File, platform::CreateFileError> file =
      platform::CreateNewFileInDirectory(platform::ProcessFolderDirectory(own->get()), "a");
  ASSERT_TRUE(file.ok());
  file->reset();

  const fs::path dead = fs::path(temp.path()) / (std::string(platform::kProcessFolderPrefix) + "1");
  PlantDeadFolder(dead);
  const fs::path other = fs::path(temp.path()) / "not-a-process-folder";
  PlantDeadFolder(other);

  EXPECT_EQ(platform::RemoveDeadProcessFolders(parent->get()), 1);
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(other / "~im0.jpg"));
  EXPECT_TRUE(fs::exists(ownPath / "a"));
  EXPECT_TRUE(platform::ProcessFolderStillThere(own->get()));
  // A second folder of this same process is just as alive.
  platform::Result<platform::ProcessFolder> second = platform::CreateProcessFolder(parent->get());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(platform::RemoveDeadProcessFolders(parent->get()), 0);

  // Closed with a file still in it: the folder stays, without its mark, and goes with the next
  // cleaning once it is no longer young enough to be one whose creator is about to mark it.
  own->reset();
  EXPECT_TRUE(fs::exists(ownPath / "a"));
  EXPECT_EQ(platform::RemoveDeadProcessFolders(parent->get()), 0);
  fs::last_write_time(ownPath, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  EXPECT_EQ(platform::RemoveDeadProcessFolders(parent->get()), 1);
  EXPECT_FALSE(fs::exists(ownPath));
  // Closed empty: gone at once.
  const fs::path secondPath = fs::path(temp.path()) / platform::ProcessFolderName(second->get());
  second->reset();
  EXPECT_FALSE(fs::exists(secondPath));
}

// Another program's process folders, made beside a user's files: a kind of their own.
constexpr platform::ProcessFolderKind kProgramKind{".program-", false};

TEST(ProcessFolderTest, KindsStayApartAndADeadFolderGoesWithEverythingInIt) {
  testing_support::TempFolder temp;
  const fs::path parentPath = temp.path();
  platform::Result<platform::Directory> parent = platform::OpenChosenDirectory(temp.path());
  ASSERT_TRUE(parent.ok()) << parent.error().nativeError;
  platform::Result<platform::ProcessFolder> live =
      platform::CreateProcessFolder(parent->get(), kProgramKind);
  ASSERT_TRUE(live.ok()) << live.error().nativeError;
  const std::string liveName = platform::ProcessFolderName(live->get());
  EXPECT_EQ(liveName.rfind(kProgramKind.prefix, 0), 0u) << liveName;
  EXPECT_TRUE(platform::IsProcessFolderName(liveName, kProgramKind));
  EXPECT_FALSE(platform::IsProcessFolderName(liveName));

  // A dead program's folder holds the plug-in's own process folder, dead with it.
  const fs::path dead = parentPath / ".program-12-3";
  PlantDeadFolder(dead);
  PlantDeadFolder(dead / "run-12-4-5");
  // Names of that prefix that are no process folder's, and a dead folder of the plug-in's kind.
  const fs::path probe = parentPath / ".program-probe-12-6";
  PlantDeadFolder(probe);
  const fs::path plugins = parentPath / "run-7";
  PlantDeadFolder(plugins);

  EXPECT_EQ(platform::RemoveDeadProcessFolders(parent->get(), kProgramKind), 1);
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(probe / "~im0.jpg"));
  EXPECT_TRUE(fs::exists(plugins / "~im0.jpg"));
  EXPECT_TRUE(fs::exists(parentPath / liveName / platform::kProcessFolderMarkName));

  EXPECT_EQ(platform::RemoveDeadProcessFolders(parent->get()), 1);
  EXPECT_FALSE(fs::exists(plugins));
  EXPECT_TRUE(fs::exists(probe / "~im0.jpg"));
  EXPECT_TRUE(fs::exists(parentPath / liveName));

  // An empty folder without its mark, as a process that died before marking it leaves it, goes
  // at once: one whose creator is about to mark it finds it gone and makes another.
  const fs::path unmarked = parentPath / ".program-13-1";
  fs::create_directory(unmarked);
  EXPECT_EQ(platform::RemoveDeadProcessFolders(parent->get(), kProgramKind), 1);
  EXPECT_FALSE(fs::exists(unmarked));
  live->reset();
  EXPECT_FALSE(fs::exists(parentPath / liveName));
}

// A folder the user chose is taken as it is: reached through a link, and open to others.
TEST(ProcessFolderTest, AChosenFolderIsOpenedThroughALinkAndWhateverItsMode) {
  testing_support::TempFolder temp;
  const fs::path shared = fs::path(temp.path()) / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all);
  const fs::path link = fs::path(temp.path()) / "link";
  fs::create_directory_symlink(shared, link);
  for (const fs::path& refused : {link, shared}) {
    const platform::Result<platform::Directory, platform::DirectoryError> checked =
        platform::OpenPrivateDirectory(refused.string());
    ASSERT_FALSE(checked.ok()) << refused;
    EXPECT_TRUE(checked.error().refused) << refused;
  }
  platform::Result<platform::Directory> opened = platform::OpenChosenDirectory(link.string());
  ASSERT_TRUE(opened.ok()) << opened.error().nativeError;
  platform::Result<platform::ProcessFolder> made =
      platform::CreateProcessFolder(opened->get(), kProgramKind);
  ASSERT_TRUE(made.ok()) << made.error().nativeError;
  EXPECT_TRUE(fs::exists(shared / platform::ProcessFolderName(made->get()) /
                         platform::kProcessFolderMarkName));
  const platform::Result<platform::Directory> missing =
      platform::OpenChosenDirectory((fs::path(temp.path()) / "missing").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().nativeError, 0);
}

}  // namespace
