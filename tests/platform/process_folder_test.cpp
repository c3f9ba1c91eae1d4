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

}  // namespace
