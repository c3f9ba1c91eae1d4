// The module through its entry, against libgphoto2's folder driver on a card the test makes.
#include "modules/gphoto2/gphoto2_module.h"

#include <fcntl.h>
#include <gphoto2/gphoto2-camera.h>
#include <gphoto2/gphoto2-list.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "camera_contract.h"
#include "gphoto2/module_driver.h"
#include "gphoto2/test_card.h"
#include "kit/upright_pictures.h"
#include "modules/gphoto2/picture_ids.h"

namespace gphoto2_test {
namespace {

using gphoto2_module::kModelVariable;
using gphoto2_module::kPortVariable;

constexpr int kWidth = camera::kThumbnailWidth;
constexpr int kHeight = camera::kThumbnailHeight;

class ModuleTest : public ::testing::Test {
protected:
  TestCard card;
  ScopedVariable model{kModelVariable, "Directory Browse"};
  ScopedVariable port{kPortVariable, card.Port().c_str()};

  std::vector<Child> Pictures(const ModuleDriver& driver) {
    std::vector<Child> children = driver.Children();
    if (children.empty()) throw std::runtime_error("no trailing child");
    children.pop_back();
    return children;
  }
  int32_t IdOf(const ModuleDriver& driver, const std::string& name) {
    for (const Child& child : Pictures(driver)) {
      if (child.name == name) return child.id;
    }
    throw std::runtime_error("not listed: " + name);
  }
};

TEST_F(ModuleTest, ListsEveryJpegOfBothFoldersInOrderThenOneChildThatIsNoPicture) {
  ModuleDriver driver;
  std::vector<Child> children = driver.Children();
  ASSERT_EQ(children.size(), card.pictures().size() + 1);
  for (size_t i = 0; i < card.pictures().size(); ++i) {
    EXPECT_EQ(children[i].name, card.pictures()[i].name);
  }
  std::set<int32_t> ids;
  for (const Child& child : children) ids.insert(child.id);
  EXPECT_EQ(ids.size(), children.size()) << "two children share an identifier";

  // Pictures offer the thumbnail capability; the trailing child offers nothing and sends nothing.
  ModuleObject* picture = driver.OpenItem(children[0].id);
  ASSERT_EQ(picture->count, 1);
  EXPECT_EQ(reinterpret_cast<CapabilityEntry*>(picture->list)->id, camera::kThumbnailCapability);
  ModuleObject* trailing = driver.OpenItem(children.back().id);
  EXPECT_EQ(trailing->count, 0);
  EXPECT_THROW(MaidEntry(camera::kCommandSendImageFile, reinterpret_cast<Word>(trailing), 0),
               std::runtime_error);
}

TEST_F(ModuleTest, IdentifiersSurviveRefreshesReopeningAndOtherProcesses) {
  std::vector<Child> first;
  {
    ModuleDriver driver;
    first = Pictures(driver);
    driver.ImageFile(first[0].id);
    EXPECT_EQ(Pictures(driver), first);
  }
  // A file added behind the module's back shows once the module looks afresh, as it does on
  // every open; the others keep their identifiers.
  WriteFile(card.root() + "/101TEST/IMG_0009.JPG", MakeJpeg(64, 48, kImageColours));
  {
    ModuleDriver driver;
    std::vector<Child> refreshed = Pictures(driver);
    ASSERT_EQ(refreshed.size(), first.size() + 1);
    EXPECT_EQ(refreshed[3].name, "IMG_0009.JPG");  // 101TEST: IMG_0003, IMG_0009, img_0004
    for (const Child& child : first) EXPECT_EQ(IdOf(driver, child.name), child.id) << child.name;
    first = refreshed;
  }
  ExpectSameIdentifiersElsewhere(first);
}

TEST_F(ModuleTest, FilesWhosePathsHashAlikeGetDistinctStableIdentifiers) {
  // Two names in one folder whose paths share a first-choice hash (found by a search over
  // "C<n>.JPG"; checked here so the test cannot pass on a premise that no longer holds).
  const std::string names[2] = {"C909548.JPG", "C1121624.JPG"};
  ASSERT_EQ(gphoto2_module::PathHash("/100TEST/" + names[0], 0),
            gphoto2_module::PathHash("/100TEST/" + names[1], 0));
  std::vector<unsigned char> jpeg = MakeJpeg(32, 24, kImageColours);
  for (const std::string& name : names) WriteFile(card.root() + "/100TEST/" + name, jpeg);

  std::vector<Child> listed;
  {
    ModuleDriver driver;
    listed = Pictures(driver);
    int32_t a = IdOf(driver, names[0]);
    int32_t b = IdOf(driver, names[1]);
    EXPECT_NE(a, b);
    // The one listed first keeps its first choice.
    auto position = [&](const std::string& name) {
      return std::find_if(listed.begin(), listed.end(),
                          [&](const Child& child) { return child.name == name; });
    };
    const std::string& earlier = position(names[0]) < position(names[1]) ? names[0] : names[1];
    EXPECT_EQ(static_cast<uint32_t>(IdOf(driver, earlier)),
              gphoto2_module::PathHash("/100TEST/" + earlier, 0));
    // Both files are reachable by their identifiers.
    EXPECT_EQ(driver.ImageFile(a), jpeg);
    EXPECT_EQ(driver.ImageFile(b), jpeg);
  }
  ModuleDriver reopened;
  EXPECT_EQ(Pictures(reopened), listed);
}

struct ThumbnailCase {
  size_t picture;
  const Quadrants* colours;
  // Where the picture lies in the thumbnail; the rest is black.
  int left, top, width, height;
};

std::string Text(const Rgb& colour) {
  return std::to_string(colour[0]) + "," + std::to_string(colour[1]) + "," +
         std::to_string(colour[2]);
}

TEST_F(ModuleTest, ThumbnailsComeFromTheExifThumbnailOrTheImageFittedAndUpright) {
  const ThumbnailCase cases[] = {
      {0, &kExifColours, 0, 0, kWidth, kHeight},  // EXIF 160x120
      {1, &kImageColours, 23, 0, 60, 80},  // image 480x640: portrait, black bars at the sides
      {2, &kExifColours, 0, 0, kWidth, kHeight},   // EXIF 160x120
      {3, &kImageColours, 0, 0, kWidth, kHeight},  // image 1200x900, decoded scaled down
  };
  ModuleDriver driver;
  std::vector<Child> pictures = Pictures(driver);
  for (const ThumbnailCase& c : cases) {
    SCOPED_TRACE(card.pictures()[c.picture].name);
    std::vector<unsigned char> rgb = driver.Thumbnail(pictures[c.picture].id);
    ASSERT_EQ(rgb.size(), static_cast<size_t>(kWidth * kHeight * 3));
    const int xs[2] = {c.left + c.width / 4, c.left + c.width * 3 / 4};
    const int ys[2] = {c.top + c.height / 4, c.top + c.height * 3 / 4};
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      Rgb got = PixelAt(rgb, xs[quadrant % 2], ys[quadrant / 2]);
      EXPECT_TRUE(Near(got, (*c.colours)[quadrant])) << "quadrant " << quadrant << ": " << Text(got)
                                                     << " for " << Text((*c.colours)[quadrant]);
    }
    if (c.left > 0) {
      EXPECT_EQ(PixelAt(rgb, c.left / 2, kHeight / 2), (Rgb{0, 0, 0}));
      EXPECT_EQ(PixelAt(rgb, kWidth - 1 - c.left / 2, kHeight / 2), (Rgb{0, 0, 0}));
    }
  }
}

TEST_F(ModuleTest, ImageFilesArriveByteForByteInPieces) {
  ModuleDriver driver;
  std::vector<Child> pictures = Pictures(driver);
  for (size_t i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE(pictures[i].name);
    std::vector<unsigned char> expected = ReadFile(card.PathOf(card.pictures()[i]));
    size_t pieces = 0;
    EXPECT_EQ(driver.ImageFile(pictures[i].id, &pieces), expected);
    if (expected.size() > gphoto2_module::kImagePieceBytes) {
      EXPECT_GT(pieces, 1u);
    }
  }
  EXPECT_GT(ReadFile(card.PathOf(card.pictures()[3])).size(), gphoto2_module::kImagePieceBytes)
      << "the large picture should need several pieces";

  // With no data callback the transfer still completes.
  ModuleObject* item = driver.OpenItem(pictures[0].id);
  ModuleDriver::PrepareItem(item, nullptr, nullptr);
  EXPECT_NO_THROW(driver.WaitForCompletion(camera::kCommandSendImageFile, item));
}

TEST_F(ModuleTest, DeletingOnePictureRemovesItsFileAndItsChild) {
  ModuleDriver driver;
  std::vector<Child> before = Pictures(driver);
  driver.Delete(before[1].id);
  EXPECT_FALSE(std::filesystem::exists(card.PathOf(card.pictures()[1])));
  std::vector<Child> after = before;
  after.erase(after.begin() + 1);
  EXPECT_EQ(Pictures(driver), after);
  EXPECT_THROW(driver.OpenItem(before[1].id), std::runtime_error);
}

TEST_F(ModuleTest, DeletingAllRemovesEveryPictureAndNothingElse) {
  ModuleDriver driver;
  driver.DeleteAll();
  for (const CardPicture& picture : card.pictures()) {
    EXPECT_FALSE(std::filesystem::exists(card.PathOf(picture))) << picture.name;
  }
  EXPECT_TRUE(std::filesystem::exists(card.root() + "/101TEST/notes.txt"));
  EXPECT_TRUE(std::filesystem::exists(card.root() + "/101TEST/CLIP.MOV"));
  EXPECT_EQ(driver.Children().size(), 1u);
}

TEST_F(ModuleTest, AFileRemovedBehindTheModulesBackFailsItsTransferOnly) {
  enum class Transfer { kImage, kThumbnail };
  struct Case {
    Transfer transfer;
    bool removedBeforeItemOpen;
  };
  const Case cases[] = {{Transfer::kImage, false},
                        {Transfer::kImage, true},
                        {Transfer::kThumbnail, false},
                        {Transfer::kThumbnail, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.transfer == Transfer::kImage ? "image" : "thumbnail") +
                 (c.removedBeforeItemOpen ? ", removed before item open" : ", removed after"));
    TestCard fresh;
    ScopedVariable freshPort(kPortVariable, fresh.Port().c_str());
    ModuleDriver driver;
    std::vector<Child> pictures = Pictures(driver);
    const std::string gone = fresh.PathOf(fresh.pictures()[0]);
    if (c.removedBeforeItemOpen) {
      std::filesystem::remove(gone);
      // The item open may already fail; if not, the transfer does.
      EXPECT_THROW(c.transfer == Transfer::kImage ? driver.ImageFile(pictures[0].id)
                                                  : driver.Thumbnail(pictures[0].id),
                   std::runtime_error);
    } else {
      ModuleObject* item = driver.OpenItem(pictures[0].id);
      std::vector<unsigned char> sink;
      ModuleDriver::PrepareItem(item, &sink, nullptr);
      std::filesystem::remove(gone);
      if (c.transfer == Transfer::kThumbnail) {
        driver.WaitForCompletion(camera::kCommandApplyCapability, item);
      }
      EXPECT_THROW(
          driver.WaitForCompletion(c.transfer == Transfer::kImage ? camera::kCommandSendImageFile
                                                                  : camera::kCommandSendThumbnail,
                                   item),
          std::runtime_error);
    }
    // A file added meanwhile shows as well: after a failure the module looks afresh.
    WriteFile(fresh.root() + "/100TEST/IMG_0005.JPG", MakeJpeg(64, 48, kImageColours));
    // The next operation works, and the list has lost the file.
    EXPECT_EQ(driver.ImageFile(pictures[1].id), ReadFile(fresh.PathOf(fresh.pictures()[1])));
    std::vector<Child> after = Pictures(driver);
    ASSERT_EQ(after.size(), pictures.size());
    EXPECT_EQ(after[0], pictures[1]);
    EXPECT_EQ(after[1].name, "IMG_0005.JPG");
  }
}

TEST_F(ModuleTest, ItemOpensAndDeletionsUseTheListWithoutReadingTheCardAgain) {
  ModuleDriver driver;
  std::vector<Child> before = Pictures(driver);
  // Added behind the module's back: no item open or deletion reads the folders, so it stays out
  // of the list until the next source open.
  WriteFile(card.root() + "/100TEST/IMG_0007.JPG", MakeJpeg(64, 48, kImageColours));
  EXPECT_EQ(driver.ImageFile(before[3].id), ReadFile(card.PathOf(card.pictures()[3])));
  driver.Delete(before[0].id);
  std::vector<Child> expected(before.begin() + 1, before.end());
  EXPECT_EQ(Pictures(driver), expected);
  EXPECT_THROW(driver.OpenItem(before[0].id), std::runtime_error);
  // The pictures after the deleted one still reach their own files.
  EXPECT_EQ(driver.ImageFile(before[1].id), ReadFile(card.PathOf(card.pictures()[1])));

  ModuleDriver second;  // opens the source: the list is read afresh
  std::vector<Child> reread = Pictures(second);
  ASSERT_EQ(reread.size(), before.size());
  EXPECT_EQ(reread[1].name, "IMG_0007.JPG");
  EXPECT_EQ(Pictures(driver), reread);
}

// Opens a FIFO for writing, which frees a reader blocked opening it, if the test is still running
// after a while: a module that blocks fails the test instead of hanging it.
class FifoWatchdog {
public:
  explicit FifoWatchdog(std::string path) : path_(std::move(path)) {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (done_.wait_for(lock, std::chrono::seconds(20), [this] { return stop_; })) return;
      fired_ = true;
      while (!stop_) {
        int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        done_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stop_; });
      }
    });
  }
  ~FifoWatchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    done_.notify_all();
    thread_.join();
  }
  bool fired() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
  }

private:
  std::string path_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool stop_ = false;
  bool fired_ = false;
  std::thread thread_;
};

TEST_F(ModuleTest, FilesThatAreNotRegularAreNeitherListedNorOpened) {
  const std::string folder = card.root() + "/100TEST/";
  ASSERT_EQ(mkfifo((folder + "FIFO.JPG").c_str(), 0600), 0);
  std::filesystem::create_symlink("/etc/passwd", folder + "PASSWD.JPG");
  std::filesystem::create_symlink(folder + "IMG_0001.JPG", folder + "LINK.JPG");
  // A linked folder would show the card's pictures twice, or any folder of the machine.
  std::filesystem::create_directory_symlink(folder, card.root() + "/102LINK");
  int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(socketFd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = folder + "SOCKET.JPG";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(socketFd);

  FifoWatchdog watchdog(folder + "FIFO.JPG");
  ModuleDriver driver;
  std::vector<Child> pictures = Pictures(driver);
  ASSERT_EQ(pictures.size(), card.pictures().size());
  for (size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(pictures[i].name, card.pictures()[i].name);
  // Nothing answers to the identifiers those files would have had.
  for (const char* name : {"FIFO.JPG", "PASSWD.JPG", "LINK.JPG", "SOCKET.JPG"}) {
    SCOPED_TRACE(name);
    int32_t id = static_cast<int32_t>(gphoto2_module::PathHash(std::string("/100TEST/") + name, 0));
    EXPECT_THROW(driver.Thumbnail(id), std::runtime_error);
    EXPECT_THROW(driver.ImageFile(id), std::runtime_error);
  }

  // A listed picture turned into a FIFO afterwards fails its transfers instead of blocking them.
  const std::string turned = card.PathOf(card.pictures()[1]);
  std::filesystem::remove(turned);
  ASSERT_EQ(mkfifo(turned.c_str(), 0600), 0);
  FifoWatchdog turnedWatchdog(turned);
  EXPECT_THROW(driver.ImageFile(pictures[1].id), std::runtime_error);
  EXPECT_THROW(driver.Thumbnail(pictures[1].id), std::runtime_error);
  EXPECT_FALSE(watchdog.fired() || turnedWatchdog.fired()) << "the module blocked on a FIFO";
  // After the failure the list is read again, without it.
  EXPECT_EQ(driver.ImageFile(pictures[0].id), ReadFile(card.PathOf(card.pictures()[0])));
  std::vector<Child> after = Pictures(driver);
  ASSERT_EQ(after.size(), pictures.size() - 1);
  EXPECT_EQ(after[1], pictures[2]);
}

TEST_F(ModuleTest, APictureTooLargeToDecodeHasNoThumbnailAndTheListStands) {
  // A few hundred bytes that claim 20000 x 20000 progressive pixels: 2.4 GB to decode.
  WriteFile(card.root() + "/100TEST/BOMB.JPG",
            ClaimingSize(MakeJpeg(16, 16, kImageColours, 0, true), 20000, 20000));
  ModuleDriver driver;
  std::vector<Child> pictures = Pictures(driver);
  EXPECT_THROW(driver.Thumbnail(IdOf(driver, "BOMB.JPG")), std::runtime_error);
  // Not a failing camera: the list is not read again, and the other pictures work.
  WriteFile(card.root() + "/100TEST/IMG_0008.JPG", MakeJpeg(64, 48, kImageColours));
  EXPECT_EQ(driver.Thumbnail(IdOf(driver, "IMG_0002.JPG")).size(),
            static_cast<size_t>(kWidth * kHeight * 3));
  EXPECT_EQ(Pictures(driver), pictures);
}

// Every orientation, with and without an embedded thumbnail, comes out upright and fitted as the
// upright picture is: the same pictures the simulated camera's test holds it to.
TEST_F(ModuleTest, EveryOrientationComesOutUprightFromTheExifThumbnailOrTheImage) {
  const std::vector<upright_test::UprightCase> cases = upright_test::UprightCases();
  for (const upright_test::UprightCase& c : cases) {
    WriteFile(card.root() + "/102TEST/" + c.FileName(), upright_test::StoredJpeg(c));
  }
  ModuleDriver driver;
  for (const upright_test::UprightCase& c : cases) {
    SCOPED_TRACE(c.What());
    EXPECT_EQ(upright_test::UprightMismatch(driver.Thumbnail(IdOf(driver, c.FileName())), c), "");
  }
}

// The same few hundred bytes claiming 65535 x 65535 pixels that the simulated camera refuses.
TEST_F(ModuleTest, ADecompressionBombGetsNoThumbnailAndTheOtherPicturesStillDo) {
  const upright_test::UprightCase turned = upright_test::CaseOf(6, false);
  WriteFile(card.root() + "/102TEST/BOMB.JPG", upright_test::DecompressionBomb());
  WriteFile(card.root() + "/102TEST/" + turned.FileName(), upright_test::StoredJpeg(turned));
  ModuleDriver driver;
  const std::vector<Child> pictures = Pictures(driver);
  EXPECT_THROW(driver.Thumbnail(IdOf(driver, "BOMB.JPG")), std::runtime_error);
  EXPECT_EQ(
      upright_test::UprightMismatch(driver.Thumbnail(IdOf(driver, turned.FileName())), turned), "");
  EXPECT_EQ(Pictures(driver), pictures);
}

TEST_F(ModuleTest, TwoOpensShareTheCameraUntilBothClose) {
  auto first = std::make_unique<ModuleDriver>();
  ModuleDriver second;
  EXPECT_EQ(first->source, second.source);
  first.reset();
  std::vector<Child> pictures = Pictures(second);
  EXPECT_EQ(second.ImageFile(pictures[0].id), ReadFile(card.PathOf(card.pictures()[0])));
}

TEST(ModuleWithoutCamera, OpeningFailsWithNoCameraAndWorksOnceOneIsThere) {
  TestCard card;
  ScopedVariable model(kModelVariable, "Directory Browse");
  {
    ScopedVariable port(kPortVariable, ("disk:" + card.root() + "/no-such-folder").c_str());
    EXPECT_THROW(ModuleDriver(), std::runtime_error);
  }
  {
    ScopedVariable port(kPortVariable, card.Port().c_str());
    ScopedVariable unknown(kModelVariable, "No Such Camera Model 9000");
    EXPECT_THROW(ModuleDriver(), std::runtime_error);
  }
  ScopedVariable port(kPortVariable, card.Port().c_str());
  ModuleDriver driver;
  EXPECT_EQ(driver.Children().size(), card.pictures().size() + 1);
}

TEST(ModuleWithoutCamera, DetectionFindingNothingOpensNothing) {
  ScopedVariable model(kModelVariable, nullptr);
  ScopedVariable port(kPortVariable, nullptr);
  // Whether a camera is plugged in decides what opening must do.
  CameraList* detected = nullptr;
  ASSERT_EQ(gp_list_new(&detected), GP_OK);
  std::unique_ptr<GPContext, void (*)(GPContext*)> context(gp_context_new(), &gp_context_unref);
  ASSERT_GE(gp_camera_autodetect(detected, context.get()), GP_OK);
  int cameras = gp_list_count(detected);
  gp_list_unref(detected);
  if (cameras == 0) {
    EXPECT_THROW(ModuleDriver(), std::runtime_error);
  } else {
    ModuleDriver driver;
    EXPECT_GE(driver.Children().size(), 1u);
  }
}

}  // namespace
}  // namespace gphoto2_test
