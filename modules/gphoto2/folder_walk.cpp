/*
 * Collects the pictures of a folder tree by a depth-first walk from "/", within limits on depth,
 * folders and names read. Each folder's pictures come before those of its subfolders, in sorted
 * name order whatever order the tree lists them in. Reaching the folder or name limit ends the
 * whole walk, but the pictures found until then are still returned.
 */
#include "modules/gphoto2/folder_walk.h"

#include <strings.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace gphoto2_module {
namespace {

// "." and ".." would lead the walk back, and a slash would make one name span several levels.
bool IsOwnName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

class Walker {
public:
  Walker(FolderTree& tree, const WalkBounds& bounds) : tree_(tree), bounds_(bounds) {}

  std::vector<CameraPath> Run() {
    Visit("/", 0);
    return std::move(pictures_);
  }

private:
  // The names of a folder's entries that can be entries of their own, sorted, each once; false
  // once the walk has read as many names as it may.
  bool Take(std::vector<std::string> names, std::vector<std::string>& out) {
    // Names count before filtering and duplicates removal, and a listing over the remainder is
    // refused whole: with 90 of 100 read, 11 more stop the walk. The count never passes the bound,
    // so the subtraction cannot wrap.
    if (names.size() > bounds_.entriesRead - entriesRead_) {
      entriesRead_ = bounds_.entriesRead;
      return false;
    }
    entriesRead_ += names.size();
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) { return !IsOwnName(name); }),
                names.end());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    out = std::move(names);
    return true;
  }

  void Visit(const std::string& folder, int depth) {
    // Compares path text only; a loop that gives new paths each time is ended by the bounds
    // instead.
    if (stopped_ || visited_.count(folder) != 0) return;
    if (visited_.size() == bounds_.foldersVisited) {
      stopped_ = true;
      return;
    }
    visited_.insert(folder);
    std::vector<std::string> files;
    if (!Take(tree_.Files(folder), files)) {
      stopped_ = true;
      return;
    }
    for (std::string& name : files) {
      CameraPath path{folder, std::move(name)};
      if (tree_.IsPicture(path)) pictures_.push_back(std::move(path));
    }
    // The root is depth 0. A folder at the limit still gives its pictures, and its siblings are
    // still visited, as stopped_ stays unset.
    if (depth == bounds_.folderDepth) return;
    std::vector<std::string> folders;
    if (!Take(tree_.Folders(folder), folders)) {
      stopped_ = true;
      return;
    }
    for (std::string& name : folders) {
      CameraPath path{folder, std::move(name)};
      if (!tree_.Enters(path)) continue;
      Visit(path.Full(), depth + 1);
      // Passes the stop up through every level of the recursion.
      if (stopped_) return;
    }
  }

  FolderTree& tree_;
  const WalkBounds& bounds_;
  std::vector<CameraPath> pictures_;
  std::unordered_set<std::string> visited_;
  size_t entriesRead_ = 0;
  bool stopped_ = false;
};

}  // namespace

std::vector<CameraPath> WalkPictures(FolderTree& tree, const WalkBounds& bounds) {
  return Walker(tree, bounds).Run();
}

// Only the part after the last dot counts, in any case: "A.JPG" matches, "a.jpg.txt" does not.
bool IsJpegName(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const char* extension = name.c_str() + dot + 1;
  for (const char* known : {"jpg", "jpeg", "jpe", "jfif"}) {
    if (strcasecmp(extension, known) == 0) return true;
  }
  return false;
}

}  // namespace gphoto2_module
