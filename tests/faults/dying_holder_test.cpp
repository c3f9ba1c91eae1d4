// A process that holds the camera is killed at four points of an operation, many times over; each
// time the next operation of another process (this one) must work after at most the one failed
// attempt an abandoned lock gives, and the dead process's own file must never be handed out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "faults/shared_card.h"

namespace {

struct StopPoint {
  const char* name;
  // What the killed process leaves in the image folder: nothing, a partial or a whole file.
  enum class Leaves { kNothing, kPartialFile, kWholeFile } leaves;
};

const StopPoint kPoints[] = {
    {"holding", StopPoint::Leaves::kNothing},
    {"thumbnail", StopPoint::Leaves::kNothing},
    {"download", StopPoint::Leaves::kPartialFile},
    {"released", StopPoint::Leaves::kWholeFile},
};
constexpr int kKillsPerPoint = 25;
// Long enough for a dying process to be gone, short enough that a stuck lock fails the test fast.
constexpr uint32_t kHandOverLockTimeoutMilliseconds = 10000;

class DyingHolderTest : public faults::SharedCardTest {
protected:
  // The files in every other process's folder: what the workers left.
  std::set<std::string> FilesOfOtherProcesses() const {
    std::set<std::string> files;
    const std::string mine = ImageFolder();
    for (const std::string& folder : faults::FilesIn(UserImageFolder())) {
      if (folder == mine) continue;
      for (const std::string& file : faults::FilesIn(folder)) files.insert(file);
    }
    return files;
  }
};

TEST_F(DyingHolderTest, NextOperationElsewhereWorksAndTheDeadProcessesFileIsNeverHandedOut) {
  AddCardPictures(3);
  const std::vector<unsigned char> first = faults::CardPictureBytes(PictureName(0));
  plugin::CameraAccountService survivor(0, 0, kHandOverLockTimeoutMilliseconds);
  int kills = 0;
  int abandoned = 0;
  int unrecoverable = 0;
  int leftPartial = 0;
  int leftWhole = 0;
  std::vector<double> handOvers;
  for (const StopPoint& point : kPoints) {
    for (int round = 0; round < kKillsPerPoint; ++round) {
      SCOPED_TRACE(testing::Message() << point.name << " round " << round);
      std::unique_ptr<Account> account(survivor.CreateAccount(0));
      ASSERT_TRUE(account && account->GetItemCount() == 3);
      const std::set<std::string> before = FilesOfOtherProcesses();

      testing_support::ChildProcess worker(WorkerProgram(), {"stop", point.name});
      ASSERT_TRUE(worker.WaitForLine(std::string("at ") + point.name, 30000));
      const auto killed = std::chrono::steady_clock::now();
      worker.Kill();
      ++kills;
      // The kernel hands the lock over before it closes the dead process's files, the simulated
      // module's session file among them: until the death is complete, a session here would be
      // counted as meeting the dead one's.
      worker.Wait();

      // The abandoned lock fails the first attempt that finds it, and only that one.
      int failed = 0;
      char path[512] = "";
      while (failed < 2 &&
             account->GetItemAt(0)->GetImageFile(path, sizeof path, 1, nullptr, 0, 0) != 0) {
        ++failed;
      }
      handOvers.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - killed)
              .count());
      if (failed > 1) {
        ++unrecoverable;
        ADD_FAILURE() << "the lock did not come back";
        continue;
      }
      abandoned += failed;
      EXPECT_TRUE(faults::ReadWholeFile(path) == first);

      std::set<std::string> added = FilesOfOtherProcesses();
      for (const std::string& earlier : before) added.erase(earlier);
      if (point.leaves == StopPoint::Leaves::kNothing) {
        EXPECT_TRUE(added.empty());
      } else {
        ASSERT_EQ(added.size(), 1u) << "the dead process's own file, and nothing else";
        const std::vector<unsigned char> left = faults::ReadWholeFile(*added.begin());
        if (point.leaves == StopPoint::Leaves::kPartialFile) {
          EXPECT_LT(left.size(), first.size());
          ++leftPartial;
        } else {
          EXPECT_TRUE(left == first);
          ++leftWhole;
        }
      }
      account.reset();
      struct stat status;
      EXPECT_NE(stat(path, &status), 0) << "the survivor's download outlived its picture";
    }
  }
  // What the dead left goes with the next process's first download there.
  const std::set<std::string> leftovers = FilesOfOtherProcesses();
  EXPECT_FALSE(leftovers.empty());
  testing_support::ChildProcess next(WorkerProgram(), {"stop", "released"});
  ASSERT_TRUE(next.WaitForLine("at released", 30000));
  for (const std::string& orphan : leftovers) {
    struct stat status;
    EXPECT_NE(stat(orphan.c_str(), &status), 0) << orphan << " outlived its dead process";
  }
  next.Kill();
  next.Wait();
  // Whatever happened, another process still takes the lock at once.
  EXPECT_TRUE(LockFreeForAnotherProcess());
  EXPECT_EQ(SimcamOverlaps(), 0u);
  struct stat status;
  EXPECT_NE(stat(OverlapsFile().c_str(), &status), 0) << "camera sessions met";

  std::sort(handOvers.begin(), handOvers.end());
  std::printf(
      "dying holders: %d kills at 4 points, %d abandoned hand-overs (one failed attempt each), %d "
      "unrecoverable; hand-over median %.1f ms, slowest %.1f ms; files left by the dead: %d "
      "partial, %d whole, none handed out\n",
      kills, abandoned, unrecoverable, handOvers[handOvers.size() / 2], handOvers.back(),
      leftPartial, leftWhole);
  std::printf("dead processes' files: %zu reclaimed by the next process that downloaded\n",
              leftovers.size());
  std::fflush(stdout);
}

}  // namespace
