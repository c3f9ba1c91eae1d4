// Eight processes at once on one card, each running a long mix of listing, thumbnails, downloads
// and deletions, with new pictures put on the card as it empties: the camera lock must keep their
// camera sessions apart, every download must hold the card file's bytes, and the only failures
// are operations on pictures another process deleted meanwhile.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "faults/shared_card.h"

namespace {

constexpr int kProcesses = 8;
constexpr int kOperationsEach = 200;
constexpr int kPicturesAtStart = 24;
// Generous: the whole run takes seconds.
constexpr int kWorkerTimeoutMilliseconds = 300000;

struct Figures {
  long lists = 0, thumbnails = 0, downloads = 0, identical = 0, deletions = 0, added = 0,
       expectedFailures = 0, unexpected = 0;
  unsigned long long overlaps = 0;
};

using LoadTest = faults::SharedCardTest;

TEST_F(LoadTest, EightProcessesOnOneCardNeverMeetAndGetExactlyTheCardsBytes) {
  AddCardPictures(kPicturesAtStart);
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<testing_support::ChildProcess>> workers;
  for (int i = 0; i < kProcesses; ++i) {
    workers.push_back(std::make_unique<testing_support::ChildProcess>(
        WorkerProgram(),
        std::vector<std::string>{"load", std::to_string(i + 1), std::to_string(kOperationsEach),
                                 temp.Join("figures" + std::to_string(i))}));
  }
  Figures total;
  for (int i = 0; i < kProcesses; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(workers[i]->WaitForLine("done", kWorkerTimeoutMilliseconds));
    EXPECT_EQ(workers[i]->Wait(), 0);
    std::ifstream in(temp.Join("figures" + std::to_string(i)));
    Figures one;
    ASSERT_TRUE(in >> one.lists >> one.thumbnails >> one.downloads >> one.identical >>
                one.deletions >> one.added >> one.expectedFailures >> one.unexpected >>
                one.overlaps);
    EXPECT_EQ(one.lists + one.thumbnails + one.downloads + one.deletions, kOperationsEach);
    total.lists += one.lists;
    total.thumbnails += one.thumbnails;
    total.downloads += one.downloads;
    total.identical += one.identical;
    total.deletions += one.deletions;
    total.added += one.added;
    total.expectedFailures += one.expectedFailures;
    total.unexpected += one.unexpected;
    total.overlaps += one.overlaps;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  struct stat status;
  const bool overlapsNoted = stat(OverlapsFile().c_str(), &status) == 0;

  std::printf(
      "load: %d processes x %d operations in %.1f s: %ld lists, %ld thumbnails, %ld downloads "
      "(%ld byte-identical), %ld deletions, %ld pictures added; %ld failures on pictures deleted "
      "meanwhile, %ld unexpected failures, %llu overlapping sessions%s\n",
      kProcesses, kOperationsEach, seconds, total.lists, total.thumbnails, total.downloads,
      total.identical, total.deletions, total.added, total.expectedFailures, total.unexpected,
      total.overlaps, overlapsNoted ? " (and some in the overlaps file)" : "");
  std::fflush(stdout);
  EXPECT_EQ(total.unexpected, 0);
  EXPECT_EQ(total.overlaps, 0u);
  EXPECT_FALSE(overlapsNoted);
  // A download that differs from the card counts as unexpected; this says the mix did download.
  EXPECT_GT(total.identical, 0);
  EXPECT_TRUE(LockFreeForAnotherProcess());
}

}  // namespace
