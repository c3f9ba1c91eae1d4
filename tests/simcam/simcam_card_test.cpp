// The simulated camera serving a folder of JPEG files as its card.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit/upright_pictures.h"
#include "modules/simcam/exif_facts.h"
#include "modules/simcam/picture_ids.h"
#include "modules/simcam/sample_jpeg.h"
#include "simcam/simcam_fixture.h"
#include "support/child_process.h"
#include "support/read_only_folder.h"

namespace {

using namespace simcam_testing;
using simcam::RgbImage;
namespace fs = std::filesystem;

struct Colour {
  unsigned char r, g, b;
};
constexpr Colour kBlack{0, 0, 0};
constexpr Colour kRed{220, 30, 30};
constexpr Colour kGreen{30, 200, 40};
constexpr Colour kBlue{30, 40, 220};
constexpr Colour kGrey{128, 128, 128};

RgbImage Solid(int width, int height, Colour colour) {
  RgbImage image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* pixel = image.At(x, y);
      pixel[0] = colour.r;
      pixel[1] = colour.g;
      pixel[2] = colour.b;
    }
  }
  return image;
}

// Left half one colour, right half the other.
RgbImage Halves(int width, int height, Colour left, Colour right) {
  RgbImage image = Solid(width, height, left);
  RgbImage other = Solid(width - width / 2, height, right);
  for (int y = 0; y < height; ++y) {
    for (int x = width / 2; x < width; ++x) std::memcpy(image.At(x, y), other.At(0, 0), 3);
  }
  return image;
}

class SimcamCardTest : public SimcamCardFolderTest {
protected:
  void Write(const std::string& name, const std::vector<unsigned char>& bytes) {
    simcam::WriteFile((cardPath / name).string(), bytes);
  }
  void WriteJpeg(const std::string& name, const RgbImage& image,
                 const simcam::ExifOptions& exif = {}) {
    std::vector<unsigned char> jpeg = simcam::EncodeJpeg(image, 95);
    if (exif.orientation != 0 || !exif.thumbnail.empty()) jpeg = simcam::WithExif(jpeg, exif);
    Write(name, jpeg);
  }
  int32_t IdOf(const std::string& name) const { return Listed().at(name); }

  std::vector<unsigned char> Fetch(uint32_t command, int32_t id) {
    received = {};
    ModuleObject* item = OpenItem(id);
    Install(item);
    EXPECT_GT(Run(command, item), 0);
    return received.bytes;
  }

  // Whether the item's thumbnail is sent: a refusal may be a failed command or a raised error.
  bool SendsThumbnail(ModuleObject* item) {
    received = {};
    Install(item);
    try {
      return Run(kCommandSendThumbnail, item) > 0;
    } catch (const std::exception&) {
      return false;
    }
  }
};

TEST_F(SimcamCardTest, ListsTheJpegFilesInNameOrderWithIdsFromTheirNames) {
  for (const char* name : {"b.jpg", "A.JPEG", "c.jpeg", "Z.Jpg", "notes.txt", "d.png"}) {
    Write(name, Bytes(10, 1));
  }
  fs::create_directory(cardPath / "e.jpg");
  UseCard();
  const std::vector<std::string> names = SourceNames();
  EXPECT_EQ(names, (std::vector<std::string>{"A.JPEG", "Z.Jpg", "b.jpg", "c.jpeg", "DCIM"}));
  const std::vector<int32_t> ids = SourceIds();
  EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), ids.size());
  for (int32_t id : ids) EXPECT_GE(id, 0);
  const std::map<std::string, int32_t> first = Listed();

  // The same files get the same IDs in another module, and a new file leaves the others' IDs.
  Close();
  SimcamReset();
  Write("a0.jpg", Bytes(10, 2));
  UseCard();
  std::map<std::string, int32_t> second = Listed();
  EXPECT_EQ(second.size(), 5u);
  second.erase("a0.jpg");
  EXPECT_EQ(second, first);

  // A folder named in the environment serves when the module opens.
  Close();
  SimcamReset();
  {
    ScopedVariable cardVariable("SIMCAM_CARD", cardPath.string().c_str());
    Open();
  }
  EXPECT_EQ(SimcamPictureCount(), 5u);

  // A folder that cannot be read changes nothing; null goes back to the in-memory card.
  EXPECT_EQ(SimcamUseCardFolder((cardPath / "missing").string().c_str()), 0);
  EXPECT_EQ(SimcamPictureCount(), 5u);
  EXPECT_EQ(SimcamUseCardFolder(nullptr), 1);
  EXPECT_EQ(SimcamPictureCount(), 0u);
  EXPECT_EQ(source->count, 1);
}

TEST_F(SimcamCardTest, NamesWhoseHashesCollideGetTwoIdsAndTheirOwnBytes) {
  // Found by searching "p<n>.jpg" names; the first assertion keeps the pair honest.
  const std::string firstName = "p2308.jpg";
  const std::string secondName = "p571002.jpg";
  ASSERT_EQ(simcam::NameHashId(firstName), simcam::NameHashId(secondName));
  const std::vector<unsigned char> firstBytes = Bytes(3000, 3);
  const std::vector<unsigned char> secondBytes = Bytes(4000, 4);
  Write(firstName, firstBytes);
  Write(secondName, secondBytes);
  UseCard();
  const int32_t firstId = IdOf(firstName);
  const int32_t secondId = IdOf(secondName);
  EXPECT_NE(firstId, secondId);
  EXPECT_EQ(Fetch(kCommandSendImageFile, firstId), firstBytes);
  EXPECT_EQ(Fetch(kCommandSendImageFile, secondId), secondBytes);
}

TEST_F(SimcamCardTest, ImageBytesAreTheFileBytesReadPieceByPiece) {
  const std::vector<unsigned char> bytes = Bytes(300001, 5);
  Write("BIG.JPG", bytes);
  SimcamSetPieceSize(4096);
  SimcamSetPiecesPerIdle(5);
  UseCard();
  EXPECT_EQ(Fetch(kCommandSendImageFile, IdOf("BIG.JPG")), bytes);
  EXPECT_EQ(received.pieces.size(), (bytes.size() + 4095) / 4096);
  for (size_t piece : received.pieces) EXPECT_LE(piece, 4096u);
}

TEST_F(SimcamCardTest, DeletionsRemoveTheFiles) {
  for (const char* name : {"1.jpg", "2.jpg", "3.jpg", "4.jpg"}) Write(name, Bytes(100, 6));
  Write("keep.txt", Bytes(10, 7));
  UseCard();
  ModuleObject* item = OpenItem(IdOf("2.jpg"));
  Install(item);
  EXPECT_GT(Run(kCommandDeleteItem, item), 0);
  EXPECT_FALSE(fs::exists(cardPath / "2.jpg"));
  EXPECT_EQ(SourceNames(), (std::vector<std::string>{"1.jpg", "3.jpg", "4.jpg", "DCIM"}));

  // Another process sharing the card removes a file: the next look at the card sees it.
  fs::remove(cardPath / "3.jpg");
  SimcamRefreshCard();
  EXPECT_EQ(SourceNames(), (std::vector<std::string>{"1.jpg", "4.jpg", "DCIM"}));
  fs::remove(cardPath / "4.jpg");
  SimcamSetCardLookInterval(0);  // this item open looks at the card, however soon it comes
  OpenItem(IdOf("1.jpg"));
  EXPECT_EQ(SourceNames(), (std::vector<std::string>{"1.jpg", "DCIM"}));

  Write("5.jpeg", Bytes(100, 8));
  MaidEntry(kCommandDeleteAll, AsWord(source), 0);
  EXPECT_FALSE(fs::exists(cardPath / "1.jpg"));
  EXPECT_FALSE(fs::exists(cardPath / "5.jpeg"));
  EXPECT_TRUE(fs::exists(cardPath / "keep.txt"));
  EXPECT_EQ(source->count, 1);
}

TEST_F(SimcamCardTest, ADeletionTheCardRefusesFailsAndThePictureStays) {
  if (!testing_support::CanMakeReadOnlyFolder()) GTEST_SKIP() << "needs root for a read-only mount";
  for (const char* name : {"1.jpg", "2.jpg"}) Write(name, Bytes(100, 6));
  UseCard();
  const int32_t id = IdOf("2.jpg");
  // A write-protected card: the file cannot be removed, so the camera must not say it was.
  const std::optional<std::string> report =
      testing_support::RunWithReadOnlyFolder(cardPath.string(), [&] {
        ModuleObject* item = OpenItem(id);
        Install(item);
        std::string seen;
        try {
          Run(kCommandDeleteItem, item, 50);
          seen += "no error;";
        } catch (const std::exception& error) {
          seen += std::string("error: ") + error.what() + ";";
        }
        seen += completions > 0 ? "completed;" : "not completed;";
        for (const std::string& name : SourceNames()) seen += name + ",";
        seen += SimcamHasPicture(id) != 0 ? ";still served" : ";gone from the index";
        return seen;
      });
  ASSERT_TRUE(report) << "the card folder could not be made read-only";
  EXPECT_EQ(*report,
            "error: simcam: 2.jpg cannot be deleted from the card;not completed;1.jpg,2.jpg,DCIM,"
            ";still served");
  EXPECT_TRUE(fs::exists(cardPath / "2.jpg"));
}

TEST_F(SimcamCardTest, OpeningTheSourceAgainReadsTheCardAndAGoneCardFails) {
  for (const char* name : {"1.jpg", "2.jpg"}) Write(name, Bytes(100, 6));
  UseCard();
  const auto openSource = [&] {
    int32_t child = 0;
    std::memcpy(&child, reinterpret_cast<const void*>(module->childIds), sizeof child);
    return MaidEntry(kCommandOpenSource, AsWord(module), AsWord(&child));
  };
  fs::remove(cardPath / "1.jpg");
  Write("3.jpg", Bytes(100, 7));
  EXPECT_EQ(openSource(), AsWord(source));
  EXPECT_EQ(SourceNames(), (std::vector<std::string>{"2.jpg", "3.jpg", "DCIM"}));

  // The card taken out is not a card with no pictures.
  fs::remove_all(cardPath);
  EXPECT_THROW(openSource(), std::runtime_error);
  EXPECT_EQ(source->count, 1);
}

TEST_F(SimcamCardTest, ThumbnailsFitUprightWithBlackBars) {
  struct Probe {
    int x;
    int y;
    Colour colour;
  };
  struct Case {
    const char* what;
    RgbImage image;
    simcam::ExifOptions exif;
    std::vector<Probe> probes;
  };
  const std::vector<unsigned char> greenThumbnail = simcam::EncodeJpeg(Solid(160, 120, kGreen), 90);
  const std::vector<unsigned char> halvesThumbnail =
      simcam::EncodeJpeg(Halves(160, 120, kRed, kBlue), 90);
  const std::vector<unsigned char> broken = Bytes(500, 9);
  // Probe places follow from fitting: 2:1 gives 106x53 with 13 rows above; 1:2 gives 40x80 with
  // 33 columns left; 3:2 gives 106x71 with 4 rows above.
  const Case cases[] = {
      {"embedded thumbnail",
       Solid(400, 300, kRed),
       {0, greenThumbnail},
       {{53, 40, kGreen}, {1, 1, kGreen}, {104, 78, kGreen}}},
      {"wide picture",
       Solid(400, 200, kBlue),
       {},
       {{53, 5, kBlack}, {53, 40, kBlue}, {53, 75, kBlack}}},
      {"tall picture",
       Solid(200, 400, kBlue),
       {},
       {{10, 40, kBlack}, {53, 40, kBlue}, {100, 40, kBlack}}},
      {"turned a quarter clockwise",
       Halves(400, 200, kRed, kBlue),
       {6, {}},
       {{53, 10, kRed}, {53, 70, kBlue}, {10, 40, kBlack}, {100, 40, kBlack}}},
      {"turned a quarter anticlockwise",
       Halves(400, 200, kRed, kBlue),
       {8, {}},
       {{53, 10, kBlue}, {53, 70, kRed}, {10, 40, kBlack}}},
      {"turned half way",
       Halves(400, 300, kRed, kBlue),
       {3, {}},
       {{10, 40, kBlue}, {96, 40, kRed}}},
      {"embedded thumbnail turned",
       Solid(400, 300, kGrey),
       {6, halvesThumbnail},
       {{53, 10, kRed}, {53, 70, kBlue}, {5, 40, kBlack}}},
      {"small picture enlarged",
       Solid(30, 20, kGreen),
       {},
       {{0, 40, kGreen}, {105, 40, kGreen}, {53, 1, kBlack}, {53, 78, kBlack}}},
      {"large picture",
       Solid(3000, 2000, kGreen),
       {},
       {{0, 40, kGreen}, {105, 40, kGreen}, {53, 1, kBlack}, {53, 78, kBlack}}},
      {"broken embedded thumbnail", Solid(400, 300, kRed), {0, broken}, {{53, 40, kRed}}},
  };
  int number = 0;
  for (const Case& c : cases) WriteJpeg("T" + std::to_string(number++) + ".JPG", c.image, c.exif);
  UseCard();
  number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<unsigned char> thumbnail =
        Fetch(kCommandSendThumbnail, IdOf("T" + std::to_string(number++) + ".JPG"));
    ASSERT_EQ(thumbnail.size(), static_cast<size_t>(kSimcamThumbnailBytes));
    for (const Probe& probe : c.probes) {
      const unsigned char* pixel = &thumbnail[(probe.y * kSimcamThumbnailWidth + probe.x) * 3];
      const Colour want = probe.colour;
      SCOPED_TRACE(testing::Message() << "at " << probe.x << "," << probe.y << ": " << int{pixel[0]}
                                      << " " << int{pixel[1]} << " " << int{pixel[2]});
      EXPECT_NEAR(pixel[0], want.r, 40);
      EXPECT_NEAR(pixel[1], want.g, 40);
      EXPECT_NEAR(pixel[2], want.b, 40);
    }
  }
}

// Every orientation, with and without an embedded thumbnail, comes out upright and fitted as the
// upright picture is (the libgphoto2 module's test holds it to the same pictures).
TEST_F(SimcamCardTest, EveryOrientationComesOutUprightFromTheEmbeddedThumbnailOrThePicture) {
  const std::vector<upright_test::UprightCase> cases = upright_test::UprightCases();
  for (const upright_test::UprightCase& c : cases) Write(c.FileName(), upright_test::StoredJpeg(c));
  UseCard();
  for (const upright_test::UprightCase& c : cases) {
    SCOPED_TRACE(c.What());
    EXPECT_EQ(upright_test::UprightMismatch(Fetch(kCommandSendThumbnail, IdOf(c.FileName())), c),
              "");
  }
}

// The same few hundred bytes claiming 65535 x 65535 pixels that the libgphoto2 module refuses.
TEST_F(SimcamCardTest, ADecompressionBombGetsNoThumbnailAndTheOtherPicturesStillDo) {
  const upright_test::UprightCase turned = upright_test::CaseOf(6, false);
  Write("BOMB.JPG", upright_test::DecompressionBomb());
  Write(turned.FileName(), upright_test::StoredJpeg(turned));
  UseCard();
  ModuleObject* bomb = OpenItem(IdOf("BOMB.JPG"));
  ASSERT_NE(bomb, nullptr);
  EXPECT_FALSE(SendsThumbnail(bomb));
  EXPECT_TRUE(received.bytes.empty());
  EXPECT_EQ(
      upright_test::UprightMismatch(Fetch(kCommandSendThumbnail, IdOf(turned.FileName())), turned),
      "");
}

// A baseline JPEG of this build's encoder whose frame header claims another size: a decoder
// believes the header.
std::vector<unsigned char> ClaimingSize(int width, int height) {
  std::vector<unsigned char> jpeg = simcam::EncodeJpeg(Solid(16, 16, kGreen), 80);
  for (size_t at = 2; at + 9 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xC0) {
      jpeg[at + 5] = static_cast<unsigned char>(height >> 8);
      jpeg[at + 6] = static_cast<unsigned char>(height & 0xFF);
      jpeg[at + 7] = static_cast<unsigned char>(width >> 8);
      jpeg[at + 8] = static_cast<unsigned char>(width & 0xFF);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no baseline frame header";
  return jpeg;
}

// Every build's decoder is spared pictures too large to thumbnail, before it sees them; what a
// refused attempt costs in memory is measured on Linux (simcam_real_card_test).
TEST_F(SimcamCardTest, PicturesClaimingToBeHugeGetNoThumbnailButTheirOwnPictureServes) {
  simcam::ExifOptions bomb;
  bomb.thumbnail = ClaimingSize(65500, 65500);
  struct Case {
    const char* name;
    std::vector<unsigned char> jpeg;
    bool thumbnailed;
  };
  const Case cases[] = {
      {"claims-65500.jpg", ClaimingSize(65500, 65500), false},
      {"claims-20000.jpg", ClaimingSize(20000, 20000), false},
      // A broken embedded thumbnail leaves the picture itself, which is small.
      {"embedded-bomb.jpg", simcam::WithExif(ClaimingSize(16, 16), bomb), true},
  };
  for (const Case& c : cases) Write(c.name, c.jpeg);
  UseCard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleObject* item = OpenItem(IdOf(c.name));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(SendsThumbnail(item), c.thumbnailed);
    if (c.thumbnailed) {
      ASSERT_EQ(received.bytes.size(), static_cast<size_t>(kSimcamThumbnailBytes));
      const unsigned char* middle = &received.bytes[(40 * kSimcamThumbnailWidth + 53) * 3];
      EXPECT_NEAR(middle[1], kGreen.g, 40);
    }
  }
}

// One component per scan: a decoder holds the whole picture's coefficients, though the picture is
// baseline, 864 MB of them for these 144 megapixels. Refused before the decoder starts, as a
// progressive picture of that size is.
TEST_F(SimcamCardTest, ABaselinePictureScannedAComponentAtATimeIsHeldToTheMemoryBound) {
  std::vector<unsigned char> jpeg = ClaimingSize(12000, 12000);
  bool patched = false;
  for (size_t at = 2; at + 5 < jpeg.size() && !patched; ++at) {
    if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xDA && jpeg[at + 4] == 3) {
      // The scan's header keeps its first component's selector only.
      jpeg.erase(jpeg.begin() + static_cast<std::ptrdiff_t>(at) + 7,
                 jpeg.begin() + static_cast<std::ptrdiff_t>(at) + 11);
      jpeg[at + 2] = 0;
      jpeg[at + 3] = 8;
      jpeg[at + 4] = 1;
      patched = true;
    }
  }
  ASSERT_TRUE(patched) << "no scan over three components";
  Write("SCANS.JPG", jpeg);
  UseCard();
  ModuleObject* item = OpenItem(IdOf("SCANS.JPG"));
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(SendsThumbnail(item));
  EXPECT_TRUE(received.bytes.empty());
}

// 76 x 19 fits as 106 x 26.5: shown as 27 rows, and the same picture turned a quarter alike.
TEST_F(SimcamCardTest, AFittedSideOfExactlyHalfAPixelRoundsUp) {
  WriteJpeg("HALF.JPG", Solid(76, 19, kGreen), {});
  WriteJpeg("TURNED.JPG", Solid(19, 76, kGreen), {6, {}});
  UseCard();
  for (const char* name : {"HALF.JPG", "TURNED.JPG"}) {
    SCOPED_TRACE(name);
    const std::vector<unsigned char> thumbnail = Fetch(kCommandSendThumbnail, IdOf(name));
    ASSERT_EQ(thumbnail.size(), static_cast<size_t>(kSimcamThumbnailBytes));
    int firstRow = -1;
    int rows = 0;
    for (int y = 0; y < kSimcamThumbnailHeight; ++y) {
      if (thumbnail[(y * kSimcamThumbnailWidth + 53) * 3 + 1] == 0) continue;
      if (firstRow < 0) firstRow = y;
      ++rows;
    }
    EXPECT_EQ(rows, 27);
    EXPECT_EQ(firstRow, (80 - 27) / 2);
  }
}

TEST_F(SimcamCardTest, TheCardMakerTakesNoOptionForAFolder) {
  struct MakerCase {
    std::vector<std::string> arguments;
    int exitCode;
    std::vector<std::string> made;  // in the folder it runs in
  };
  const MakerCase cases[] = {
      {{"--help"}, 0, {}},  {{"-h"}, 0, {}},          {{"--bogus"}, 64, {}},
      {{"--dcim"}, 64, {}}, {{"one", "two"}, 64, {}}, {{"--", "-card"}, 0, {"-card"}},
  };
  // Absolute: the child looks for it from its own folder.
  const std::string maker =
      std::filesystem::absolute(testing_support::BuiltProgram("modules/simcam/simcam_make_card"))
          .string();
  for (const MakerCase& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += " " + argument;
    SCOPED_TRACE(shown);
    const std::filesystem::path where = cardPath.parent_path() / "maker-runs-here";
    std::filesystem::remove_all(where);
    std::filesystem::create_directories(where);
    // Run in a folder of its own, so that whatever it makes there shows.
    testing_support::ChildProcess making(maker, c.arguments, where.string());
    ASSERT_TRUE(making.started());
    if (c.exitCode == 0 && c.made.empty()) {
      EXPECT_TRUE(making.WaitForLine("usage: simcam_make_card [--dcim] [--] DIR", 10000));
    }
    EXPECT_EQ(making.Wait(), c.exitCode);
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(where)) {
      made.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(made, c.made);
    if (!c.made.empty()) {
      size_t pictures = 0;
      for (const auto& entry : std::filesystem::directory_iterator(where / c.made[0])) {
        pictures += entry.path().extension() == ".JPG" ? 1 : 0;
      }
      EXPECT_EQ(pictures, 12u);
    }
  }
}

TEST_F(SimcamCardTest, GeneratedSampleCardHasTwelveDifferentPictures) {
  testing_support::ChildProcess generator(
      testing_support::BuiltProgram("modules/simcam/simcam_make_card"), {cardPath.string()});
  ASSERT_TRUE(generator.started());
  ASSERT_EQ(generator.Wait(), 0);
  UseCard();
  const std::map<std::string, int32_t> listed = Listed();
  ASSERT_EQ(listed.size(), 12u);

  int withThumbnail = 0;
  int turned = 0;
  int barsAtTheSides = 0;
  int barsAboveAndBelow = 0;
  std::set<std::vector<unsigned char>> thumbnails;
  for (const auto& [name, id] : listed) {
    SCOPED_TRACE(name);
    std::ifstream file(cardPath / name, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                           std::istreambuf_iterator<char>());
    const simcam::ExifFacts exif = simcam::ReadExif(bytes);
    withThumbnail += !exif.thumbnail.empty();
    turned += exif.orientation != 1;
    const std::vector<unsigned char> thumbnail = Fetch(kCommandSendThumbnail, id);
    ASSERT_EQ(thumbnail.size(), static_cast<size_t>(kSimcamThumbnailBytes));
    // Not blank: the centre row holds more than one colour.
    std::set<std::vector<unsigned char>> colours;
    for (int x = 0; x < kSimcamThumbnailWidth; ++x) {
      const unsigned char* pixel = &thumbnail[(40 * kSimcamThumbnailWidth + x) * 3];
      colours.insert({pixel[0], pixel[1], pixel[2]});
    }
    EXPECT_GT(colours.size(), 10u);
    const unsigned char* leftMiddle = &thumbnail[40 * kSimcamThumbnailWidth * 3];
    const unsigned char* topMiddle = &thumbnail[53 * 3];
    barsAtTheSides += leftMiddle[0] + leftMiddle[1] + leftMiddle[2] == 0;
    barsAboveAndBelow += topMiddle[0] + topMiddle[1] + topMiddle[2] == 0;
    thumbnails.insert(thumbnail);
  }
  EXPECT_EQ(thumbnails.size(), 12u);
  EXPECT_GE(withThumbnail, 3);
  EXPECT_GE(turned, 3);
  // Portrait pictures, and ones wider than the thumbnail.
  EXPECT_GE(barsAtTheSides, 3);
  EXPECT_GE(barsAboveAndBelow, 2);
}

}  // namespace
