// Camera names become file names that stay inside the output folder.
#include "host/session/file_names.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(SafeFileName, KeepsPlainNamesAndDefusesTheRest) {
  struct Case {
    std::string cameraName;
    std::string fileName;
  };
  // Leading dots, separators, reserved characters and control bytes each become one underscore: in
  // "../../etc/passwd" the first three characters give "___", while the later ".." stays. UTF-8
  // bytes pass through, and an empty name falls back to the id, 42.
  const Case cases[] = {
      {"IMG_0001.JPG", "IMG_0001.JPG"},
      {"DSC 12 (2).jpeg", "DSC 12 (2).jpeg"},
      {"100NIKON/DSC_0001.JPG", "100NIKON_DSC_0001.JPG"},
      {"../../etc/passwd", "___.._etc_passwd"},
      {"..", "__"},
      {".", "_"},
      {".hidden.jpg", "_hidden.jpg"},
      {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
      {std::string("new\nline\x7f\x01.jpg"), "new_line__.jpg"},
      {"", "picture-42"},
      {"f\xc3\xbcr.jpg", "f\xc3\xbcr.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeFileName(c.cameraName, "42"), c.fileName);
}

TEST(SafeFileName, CutsLongNamesKeepingTheExtensionAndWholeCharacters) {
  const std::string umlauts(600, 'x');
  std::string name;
  for (int i = 0; i < 300; ++i) name += "\xc3\xbc";  // 600 bytes of two-byte characters
  for (const std::string& stem : {umlauts, name}) {
    const std::string safe = SafeFileName(stem + ".JPG", "1");
    EXPECT_LE(safe.size(), 200u);
    EXPECT_EQ(safe.substr(safe.size() - 4), ".JPG");
    const std::string cut = safe.substr(0, safe.size() - 4);
    EXPECT_EQ(cut, stem.substr(0, cut.size())) << "cut at a character boundary";
    // Each character of this stem takes two bytes, so an odd length would mean one was split.
    if (stem == name) {
      EXPECT_EQ(cut.size() % 2, 0u);
    }
  }
}

TEST(AssignFileNames, GivesEveryPictureItsOwnName) {
  // The suffix is the picture's id, not a running number. Names differing only in case count as
  // equal, and "a/b.jpg" is made safe first, so it takes "a_b.jpg" before picture 5 asks for it.
  const std::vector<NamedPicture> pictures = {
      {"1", "IMG_0001.JPG"}, {"2", "IMG_0001.JPG"}, {"3", "img_0001.jpg"},
      {"4", "a/b.jpg"},      {"5", "a_b.jpg"},      {"6", ""},
  };
  const std::vector<std::string> expected = {
      "IMG_0001.JPG", "IMG_0001-2.JPG", "img_0001-3.jpg", "a_b.jpg", "a_b-5.jpg", "picture-6",
  };
  EXPECT_EQ(AssignFileNames(pictures), expected);
  // Id and number go in before the extension, each after its own hyphen, so the id "-7" gives two
  // in a row.
  EXPECT_EQ(AlternativeName("IMG_0001.JPG", "-7", 3), "IMG_0001--7-3.JPG");
}

}  // namespace
}  // namespace host
