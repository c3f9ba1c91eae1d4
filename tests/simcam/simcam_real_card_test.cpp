// The simulated camera on a card as a camera writes it, and on one someone has tampered with:
// DCIM folders, links, FIFOs, files gone behind its back, clashing IDs, pictures that claim to be
// enormous, and session files with links planted where they go. Real files and folders on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "modules/simcam/picture_ids.h"
#include "modules/simcam/sample_jpeg.h"
#include "simcam/simcam_fixture.h"
#include "support/child_process.h"
#include "support/second_user.h"

namespace {

using namespace simcam_testing;
namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SimcamRealCardTest : public SimcamCardFolderTest {
protected:
  void Write(const std::string& relative, const std::vector<unsigned char>& bytes) {
    fs::create_directories((cardPath / relative).parent_path());
    simcam::WriteFile((cardPath / relative).string(), bytes);
  }
  // What a transfer of the picture delivers; nullopt when the module refused it.
  std::optional<std::vector<unsigned char>> Fetch(uint32_t command, int32_t id) {
    received = {};
    ModuleObject* item = OpenItem(id);
    if (item == nullptr) return std::nullopt;
    Install(item);
    try {
      if (Run(command, item) <= 0) return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
    return received.bytes;
  }

  // Reopens the module while another process holds a camera session, and meets it at an item
  // open: the overlap that the module notes in its overlaps file.
  void MeetAnotherProcess(int32_t id) {
    testing_support::ChildProcess holder(
        testing_support::BuiltProgram("tests/simcam/simcam_session_holder"), {});
    ASSERT_TRUE(holder.WaitForLine("session", 10000));
    Close();
    Open();
    OpenItem(id);
    holder.CloseInput();
    holder.Wait();
    Close();
  }

  fs::path outside = fs::path(folder.path()) / "outside";
};

TEST_F(SimcamRealCardTest, WalksFilesThenFoldersDepthFirstAndListsOnlyRegularFiles) {
  for (const char* name :
       {"DCIM/101B/b2.jpg", "DCIM/101B/b1.JPG", "DCIM/100A/a.jpeg", "DCIM/100A/deeper/d.jpg",
        "DCIM/top.jpg", "root.jpg", "DCIM/100A/notes.txt", "MISC/m.jpg"}) {
    Write(name, Bytes(100, 1));
  }
  fs::create_directories(outside);
  simcam::WriteFile((outside / "secret.jpg").string(), Bytes(50, 2));
  fs::create_symlink(outside / "secret.jpg", cardPath / "DCIM/100A/link.jpg");
  fs::create_symlink(outside, cardPath / "DCIM/102LINK");
  ASSERT_EQ(mkfifo((cardPath / "DCIM/100A/fifo.jpg").c_str(), 0600), 0);
  UseCard();
  EXPECT_EQ(SourceNames(), (std::vector<std::string>{"root.jpg", "top.jpg", "a.jpeg", "d.jpg",
                                                     "b1.JPG", "b2.jpg", "m.jpg", "DCIM"}));

  // The same name in two folders is two pictures, each with its own bytes.
  Write("DCIM/100A/same.jpg", Bytes(300, 3));
  Write("DCIM/101B/same.jpg", Bytes(400, 4));
  SimcamRefreshCard();
  const std::vector<std::string> names = SourceNames();
  const std::vector<int32_t> ids = SourceIds();
  std::vector<std::vector<unsigned char>> sames;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "same.jpg") sames.push_back(Fetch(kCommandSendImageFile, ids[i]).value());
  }
  EXPECT_EQ(sames, (std::vector<std::vector<unsigned char>>{Bytes(300, 3), Bytes(400, 4)}));
}

TEST_F(SimcamRealCardTest, AFileSwappedOrRemovedAfterTheListingFailsItsTransfer) {
  fs::create_directories(outside);
  simcam::WriteFile((outside / "passwd").string(), Bytes(64, 5));
  for (const char* name : {"DCIM/100A/gone.jpg", "DCIM/100A/link.jpg", "DCIM/100A/fifo.jpg",
                           "DCIM/101B/moved.jpg", "DCIM/100A/kept.jpg"}) {
    Write(name, simcam::EncodeJpeg(simcam::RgbImage(32, 24), 80));
  }
  UseCard();
  const std::map<std::string, int32_t> listed = Listed();
  ASSERT_EQ(listed.size(), 5u);

  // Items opened while the files were fine; the files change before the transfers start.
  std::map<std::string, std::pair<ModuleObject*, ModuleObject*>> items;
  for (const char* name : {"gone.jpg", "link.jpg", "fifo.jpg", "moved.jpg", "kept.jpg"}) {
    items[name] = {OpenItem(listed.at(name)), OpenItem(listed.at(name))};
  }
  ModuleObject* deletion = OpenItem(listed.at("link.jpg"));
  fs::remove(cardPath / "DCIM/100A/gone.jpg");
  fs::remove(cardPath / "DCIM/100A/link.jpg");
  fs::create_symlink(outside / "passwd", cardPath / "DCIM/100A/link.jpg");
  fs::remove(cardPath / "DCIM/100A/fifo.jpg");
  ASSERT_EQ(mkfifo((cardPath / "DCIM/100A/fifo.jpg").c_str(), 0600), 0);
  fs::remove_all(cardPath / "DCIM/101B");
  fs::create_directory_symlink(outside, cardPath / "DCIM/101B");
  simcam::WriteFile((outside / "moved.jpg").string(), Bytes(64, 6));

  const auto transfer = [this](ModuleObject* item, uint32_t command) {
    received = {};
    Install(item);
    try {
      return Run(command, item) > 0 ? std::optional(received.bytes) : std::nullopt;
    } catch (const std::exception&) {
      return std::optional<std::vector<unsigned char>>();
    }
  };
  for (const char* name : {"gone.jpg", "link.jpg", "fifo.jpg", "moved.jpg"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(transfer(items[name].first, kCommandSendImageFile).has_value());
    EXPECT_FALSE(transfer(items[name].second, kCommandSendThumbnail).has_value());
  }
  EXPECT_EQ(transfer(items["kept.jpg"].first, kCommandSendImageFile),
            simcam::EncodeJpeg(simcam::RgbImage(32, 24), 80));
  EXPECT_EQ(transfer(items["kept.jpg"].second, kCommandSendThumbnail).value().size(),
            static_cast<size_t>(kSimcamThumbnailBytes));
  // Deleting the picture that became a link removes the link, never what it points to.
  Install(deletion);
  EXPECT_GT(Run(kCommandDeleteItem, deletion), 0);
  EXPECT_FALSE(fs::is_symlink(cardPath / "DCIM/100A/link.jpg"));
  EXPECT_EQ(ReadAll(outside / "passwd").size(), 64u);

  // The next item open sees that the folders changed and reads the card again.
  SimcamSetCardLookInterval(0);
  OpenItem(listed.at("kept.jpg"));
  EXPECT_EQ(SourceNames(), (std::vector<std::string>{"kept.jpg", "DCIM"}));
}

TEST_F(SimcamRealCardTest, ARetiredIdIsNeverGivenToTheFileItClashedWith) {
  const std::string first = "P0238098.JPG";
  const std::string second = "P0810216.JPG";
  ASSERT_EQ(simcam::NameHashId(first), simcam::NameHashId(second));
  const std::vector<unsigned char> secondBytes = Bytes(5000, 7);
  Write(first, Bytes(4000, 6));
  Write(second, secondBytes);
  UseCard();
  const int32_t firstId = Listed().at(first);
  const int32_t secondId = Listed().at(second);
  ASSERT_NE(firstId, secondId);

  ModuleObject* item = OpenItem(firstId);
  Install(item);
  ASSERT_GT(Run(kCommandDeleteItem, item), 0);
  ASSERT_FALSE(fs::exists(cardPath / first));

  // Every way the list is read again: a refresh, a new connection, the folder chosen again, the
  // module closed and opened.
  const auto readAgain = [this](int way) {
    switch (way) {
      case 0:
        SimcamRefreshCard();
        break;
      case 1: {
        int32_t child = 0;
        MaidEntry(kCommandOpenSource, AsWord(module), AsWord(&child));
        break;
      }
      case 2:
        ASSERT_EQ(SimcamUseCardFolder(cardPath.c_str()), 1);
        break;
      default:
        Close();
        Open();
        break;
    }
  };
  for (int way = 0; way < 4; ++way) {
    SCOPED_TRACE(way);
    readAgain(way);
    EXPECT_EQ(Listed(), (std::map<std::string, int32_t>{{second, secondId}}));
    // A host retrying the first deletion, or an import of the first, reaches nothing.
    EXPECT_FALSE(Fetch(kCommandSendImageFile, firstId).has_value());
    item = OpenItem(firstId);
    Install(item);
    try {
      Run(kCommandDeleteItem, item);
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(fs::exists(cardPath / second));
    EXPECT_EQ(Fetch(kCommandSendImageFile, secondId), secondBytes);
  }

  // The file put back is the same path and gets its own ID again.
  Write(first, Bytes(4000, 8));
  SimcamRefreshCard();
  EXPECT_EQ(Listed(), (std::map<std::string, int32_t>{{first, firstId}, {second, secondId}}));
}

TEST_F(SimcamRealCardTest, ImagesGoInPiecesOfAQuarterMebibyteUnlessTestsAskOtherwise) {
  const std::vector<unsigned char> bytes = Bytes(600000, 9);
  Write("DCIM/100A/BIG.JPG", bytes);
  struct Case {
    const char* variable;  // SIMCAM_PIECE_SIZE at reset
    std::vector<size_t> pieces;
  };
  const Case cases[] = {
      {nullptr, {262144, 262144, 600000 - 2 * 262144}},
      {"200000", {200000, 200000, 200000}},
      {"not a size", {262144, 262144, 600000 - 2 * 262144}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable != nullptr ? c.variable : "unset");
    {
      ScopedVariable piece("SIMCAM_PIECE_SIZE", c.variable);
      SimcamReset();
    }
    SimcamSetPiecesPerIdle(10);
    UseCard();
    EXPECT_EQ(Fetch(kCommandSendImageFile, Listed().at("BIG.JPG")), bytes);
    EXPECT_EQ(received.pieces, c.pieces);
    Close();
  }
}

// A small JPEG whose frame header claims another size: the decoder believes the header.
std::vector<unsigned char> ClaimingSize(bool progressive, int width, int height) {
  simcam::RgbImage image(16, 16);
  tjhandle encoder = tjInitCompress();
  unsigned char* output = nullptr;
  unsigned long size = 0;
  const int result = tjCompress2(encoder, image.rgb.data(), 16, 0, 16, TJPF_RGB, &output, &size,
                                 TJSAMP_444, 80, progressive ? TJFLAG_PROGRESSIVE : 0);
  std::vector<unsigned char> jpeg(output, output + size);
  tjFree(output);
  tjDestroy(encoder);
  if (result != 0) throw std::runtime_error("cannot encode");
  const unsigned char frame = progressive ? 0xC2 : 0xC0;
  for (size_t at = 2; at + 9 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xFF && jpeg[at + 1] == frame) {
      jpeg[at + 5] = static_cast<unsigned char>(height >> 8);
      jpeg[at + 6] = static_cast<unsigned char>(height & 0xFF);
      jpeg[at + 7] = static_cast<unsigned char>(width >> 8);
      jpeg[at + 8] = static_cast<unsigned char>(width & 0xFF);
      return jpeg;
    }
  }
  throw std::runtime_error("no frame header");
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(SimcamRealCardTest, APictureClaimingToBeHugeHasNoThumbnailAndCostsLittleMemory) {
  struct Case {
    const char* name;
    std::vector<unsigned char> jpeg;
    bool thumbnailed;
  };
  const std::vector<unsigned char> embeddedBomb = ClaimingSize(true, 20000, 20000);
  simcam::ExifOptions exif;
  exif.thumbnail = embeddedBomb;
  const Case cases[] = {
      {"progressive-20000.jpg", ClaimingSize(true, 20000, 20000), false},
      {"progressive-65500.jpg", ClaimingSize(true, 65500, 65500), false},
      {"progressive-9000.jpg", ClaimingSize(true, 9000, 9000), false},
      {"baseline-65500.jpg", ClaimingSize(false, 65500, 65500), false},
      // A broken embedded thumbnail leaves the picture itself, which is small.
      {"embedded-bomb.jpg", simcam::WithExif(ClaimingSize(false, 16, 16), exif), true},
      {"progressive-real.jpg", ClaimingSize(true, 16, 16), true},
  };
  EXPECT_LT(cases[0].jpeg.size(), 1000u);
  for (const Case& c : cases) Write(c.name, c.jpeg);
  UseCard();
  const std::map<std::string, int32_t> listed = Listed();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In a child of its own, whose peak memory tells what the attempt cost.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const long before = PeakKilobytes();
      const std::optional<std::vector<unsigned char>> thumbnail =
          Fetch(kCommandSendThumbnail, listed.at(c.name));
      const long grown = PeakKilobytes() - before;
      const bool right = thumbnail.has_value() == c.thumbnailed &&
                         (!thumbnail || thumbnail->size() == kSimcamThumbnailBytes);
      _exit(!right ? 1 : grown > 64 * 1024 ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong outcome, 2: more than 64 MiB taken";
  }
}

TEST_F(SimcamRealCardTest, SessionFilesAreNeverWrittenThroughAPlantedLink) {
  const std::vector<unsigned char> image = Bytes(100, 10);
  SimcamAddPicture(14, "N.JPG", nullptr, image.data(), image.size());
  const fs::path victim = fs::path(folder.path()) / "victim";
  const std::string victimBytes = "the victim's own\n";
  std::ofstream(victim) << victimBytes;

  // Links at both files the module writes: the lock file and the overlaps file.
  for (const char* planted : {"sessions.overlaps", "sessions"}) {
    SCOPED_TRACE(planted);
    fs::remove(folder.Join("sessions"));
    fs::remove(folder.Join("sessions.overlaps"));
    fs::create_symlink(victim, folder.Join(planted));
    const uint64_t before = SimcamOverlaps();
    Open();
    MeetAnotherProcess(14);
    // With the lock file a link, neither process has a lock to meet the other's by.
    if (std::string(planted) == "sessions.overlaps") {
      EXPECT_EQ(SimcamOverlaps(), before + 1);
    }
    EXPECT_EQ(ReadAll(victim), victimBytes);
    EXPECT_TRUE(fs::is_symlink(folder.Join(planted)));
  }

  // The default place: a folder of the user's own under TMPDIR, made private; one that lets
  // others in, or is a link, is not used.
  ScopedVariable noFile("SIMCAM_SESSION_FILE", nullptr);
  ScopedVariable tmp("TMPDIR", folder.path().c_str());
  const fs::path own = fs::path(folder.path()) / ("simcam-" + std::to_string(geteuid()));
  Open();
  MeetAnotherProcess(14);
  EXPECT_TRUE(fs::exists(own / "sessions.overlaps"));
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);

  fs::remove_all(own);
  fs::create_directory(own);
  fs::permissions(own, fs::perms::all);
  Open();
  MeetAnotherProcess(14);
  EXPECT_TRUE(fs::is_empty(own));

  fs::remove_all(own);
  const fs::path elsewhere = fs::path(folder.path()) / "elsewhere";
  fs::create_directory(elsewhere);
  fs::permissions(elsewhere, fs::perms::owner_all);
  fs::create_directory_symlink(elsewhere, own);
  Open();
  MeetAnotherProcess(14);
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(SimcamRealCardTest, ASessionFolderPlantedByAnotherUserIsNotUsed) {
  if (!testing_support::CanRunAsSecondUser()) {
    GTEST_SKIP() << "needs root, to act as the user nobody in a child";
  }
  const std::vector<unsigned char> image = Bytes(100, 11);
  SimcamAddPicture(14, "N.JPG", nullptr, image.data(), image.size());
  // A shared temporary folder, as /tmp is, where nobody plants our folder first.
  const fs::path shared = fs::path(folder.path()) / "shared";
  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const fs::path own = shared / ("simcam-" + std::to_string(geteuid()));
  ASSERT_EQ(testing_support::RunAsSecondUser([&] { return mkdir(own.c_str(), 0700) == 0 ? 0 : 1; }),
            0);

  ScopedVariable noFile("SIMCAM_SESSION_FILE", nullptr);
  ScopedVariable tmp("TMPDIR", shared.c_str());
  Open();
  MeetAnotherProcess(14);
  EXPECT_TRUE(fs::is_empty(own));
}

}  // namespace
