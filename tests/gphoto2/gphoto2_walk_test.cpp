// The walk over a camera's folders, on trees of folders made up here: cards as cameras keep them,
// and cameras that report loops, repeated names, names that are none, and endless folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "modules/gphoto2/folder_walk.h"

namespace gphoto2_module {
namespace {

// A camera whose answers come from functions of the folder asked about; it counts the questions.
class MadeUpTree : public FolderTree {
public:
  using Answer = std::function<std::vector<std::string>(const std::string& folder)>;
  MadeUpTree(Answer files, Answer folders)
      : files_(std::move(files)), folders_(std::move(folders)) {}

  std::vector<std::string> Files(const std::string& folder) override {
    ++filesAsked[folder];
    return files_(folder);
  }
  std::vector<std::string> Folders(const std::string& folder) override {
    ++foldersAsked[folder];
    return folders_(folder);
  }
  bool IsPicture(const CameraPath& file) override { return IsJpegName(file.name); }
  bool Enters(const CameraPath& folder) override { return folder.name != "LINKED"; }

  std::map<std::string, int> filesAsked;
  std::map<std::string, int> foldersAsked;

private:
  Answer files_;
  Answer folders_;
};

// A fixed tree: folder path to its files and its sub-folders.
struct Listing {
  std::vector<std::string> files;
  std::vector<std::string> folders;
};
MadeUpTree FixedTree(std::map<std::string, Listing> tree) {
  auto shared = std::make_shared<std::map<std::string, Listing>>(std::move(tree));
  return MadeUpTree(
      [shared](const std::string& folder) {
        auto found = shared->find(folder);
        return found == shared->end() ? std::vector<std::string>{} : found->second.files;
      },
      [shared](const std::string& folder) {
        auto found = shared->find(folder);
        return found == shared->end() ? std::vector<std::string>{} : found->second.folders;
      });
}

std::vector<std::string> FullPaths(const std::vector<CameraPath>& pictures) {
  std::vector<std::string> paths;
  for (const CameraPath& picture : pictures) paths.push_back(picture.Full());
  return paths;
}

TEST(FolderWalk, ListsFilesByNameThenSubFoldersByNameDepthFirst) {
  MadeUpTree tree = FixedTree({
      {"/", {{}, {"store_00020001", "store_00010001"}}},
      {"/store_00010001", {{"Z.JPG", "A.jpg"}, {"DCIM"}}},
      {"/store_00010001/DCIM", {{}, {"101NIKON", "100NIKON", "LINKED"}}},
      {"/store_00010001/DCIM/100NIKON", {{"DSC_0002.JPG", "DSC_0001.NEF", "DSC_0001.JPG"}, {}}},
      {"/store_00010001/DCIM/101NIKON", {{"DSC_0003.jpeg", "clip.mov"}, {}}},
      {"/store_00010001/DCIM/LINKED", {{"ELSEWHERE.JPG"}, {}}},
      {"/store_00020001", {{"B.JPG"}, {}}},
  });
  EXPECT_EQ(FullPaths(WalkPictures(tree)),
            (std::vector<std::string>{"/store_00010001/A.jpg", "/store_00010001/Z.JPG",
                                      "/store_00010001/DCIM/100NIKON/DSC_0001.JPG",
                                      "/store_00010001/DCIM/100NIKON/DSC_0002.JPG",
                                      "/store_00010001/DCIM/101NIKON/DSC_0003.jpeg",
                                      "/store_00020001/B.JPG"}));
  EXPECT_EQ(tree.filesAsked.count("/store_00010001/DCIM/LINKED"), 0u) << "a folder not entered";
}

TEST(FolderWalk, NamesThatAreNoneOrRepeatedAreListedOnceAndEnteredOnce) {
  struct Case {
    const char* what;
    std::vector<std::string> files;    // of every folder
    std::vector<std::string> folders;  // of every folder
  };
  const Case cases[] = {
      // libgphoto2's virtual camera, with files at the top of its storage.
      {"a folder with no name in every folder", {"A.JPG", "B.JPG"}, {""}},
      {"the folder itself and its parent", {"A.JPG", "B.JPG"}, {".", ".."}},
      {"names with a slash", {"A.JPG", "B.JPG", "X/A.JPG", "/B.JPG"}, {"/", "a/b", "/store"}},
      {"each name twice", {"B.JPG", "A.JPG", "B.JPG", "A.JPG"}, {"", "", ".", "."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MadeUpTree tree([&c](const std::string&) { return c.files; },
                    [&c](const std::string&) { return c.folders; });
    EXPECT_EQ(FullPaths(WalkPictures(tree)), (std::vector<std::string>{"/A.JPG", "/B.JPG"}));
    EXPECT_EQ(tree.filesAsked, (std::map<std::string, int>{{"/", 1}}));
    EXPECT_EQ(tree.foldersAsked, (std::map<std::string, int>{{"/", 1}}));
  }

  // The same sub-folder reported twice is entered once, and its pictures are listed once.
  MadeUpTree twice = FixedTree({
      {"/", {{}, {"DCIM", "DCIM"}}},
      {"/DCIM", {{"A.JPG"}, {"100TEST", "100TEST"}}},
      {"/DCIM/100TEST", {{"B.JPG", "B.JPG"}, {}}},
  });
  EXPECT_EQ(FullPaths(WalkPictures(twice)),
            (std::vector<std::string>{"/DCIM/A.JPG", "/DCIM/100TEST/B.JPG"}));
  for (const auto& [folder, asked] : twice.filesAsked) EXPECT_EQ(asked, 1) << folder;
}

TEST(FolderWalk, EndlessFoldersEndAtTheBoundsWithEachPictureOnce) {
  struct Case {
    const char* what;
    WalkBounds bounds;
    MadeUpTree::Answer folders;
    size_t foldersAsked;  // folders whose files the walk asks for
  };
  const auto one = [](const std::string&) { return std::vector<std::string>{"loop"}; };
  const auto many = [](const std::string&) {
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) names.push_back("F" + std::to_string(1000 + i));
    return names;
  };
  const Case cases[] = {
      // Each level a folder of its own name, for ever: the depth bound ends the walk.
      {"a folder in every folder", {4, 1000, 1000000}, one, 5},
      {"a folder in every folder, camera bounds", kCameraWalkBounds, one,
       static_cast<size_t>(kCameraWalkBounds.folderDepth) + 1},
      // A thousand folders in every folder: the number of folders visited ends it.
      {"a thousand folders in every folder", {16, 50, 1000000}, many, 50},
      // The names read end it: each folder gives two files and a thousand folders, and the third
      // folder's thousand are more than the walk may read.
      {"a thousand folders, few names allowed", {16, 1000, 2500}, many, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MadeUpTree tree(
        [](const std::string&) {
          return std::vector<std::string>{"B.JPG", "A.JPG"};
        },
        c.folders);
    std::vector<std::string> pictures = FullPaths(WalkPictures(tree, c.bounds));
    EXPECT_EQ(tree.filesAsked.size(), c.foldersAsked);
    for (const auto& [folder, asked] : tree.filesAsked) ASSERT_EQ(asked, 1) << folder;
    for (const auto& [folder, asked] : tree.foldersAsked) ASSERT_EQ(asked, 1) << folder;
    // Two pictures of every folder visited, each once.
    EXPECT_EQ(pictures.size(), 2 * c.foldersAsked);
    std::vector<std::string> sorted = pictures;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  }
}

TEST(FolderWalk, AFolderOfThousandsOfFilesIsListedWhole) {
  std::vector<std::string> names;
  for (int i = 30000; i > 0; --i) names.push_back("IMG" + std::to_string(100000 + i) + ".JPG");
  MadeUpTree tree([&names](const std::string&) { return names; },
                  [](const std::string&) { return std::vector<std::string>{}; });
  std::vector<CameraPath> pictures = WalkPictures(tree);
  ASSERT_EQ(pictures.size(), names.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    ASSERT_EQ(pictures[i].name, "IMG" + std::to_string(100001 + i) + ".JPG");
  }
}

TEST(FolderWalk, JpegNamesByTheirExtensionInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"A.JPG", true},  {"a.jpg", true},   {"b.JpEg", true}, {"c.jpe", true},
      {"d.JFIF", true}, {"e.NEF", false},  {"JPG", false},   {"f.jpg.mov", false},
      {".jpg", true},   {"g.jpgx", false}, {"", false},
  };
  for (const auto& [name, jpeg] : cases) EXPECT_EQ(IsJpegName(name), jpeg) << name;
}

}  // namespace
}  // namespace gphoto2_module
