#include <algorithm>
#include <list>
#include <stdexcept>
#include <unordered_map>

#include "modules/simcam/card.h"
#include "modules/simcam/card_files.h"
#include "modules/simcam/picture_ids.h"
#include "modules/simcam/simulator.h"

namespace simcam {

namespace {

// Folders nest a few levels on a card; a deeper walk means a loop made some other way.
constexpr int kMaxFolderDepth = 16;

bool IsJpegName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == "jpg" || extension == "jpeg";
}

std::string Below(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

class FolderCard : public Card {
public:
  explicit FolderCard(std::string root) : root_(std::move(root)), ids_({kFolderChildId}) {}

  std::vector<CardEntry> Read() override {
    Walk();
    return Entries();
  }

  std::vector<CardEntry> Entries() const override {
    std::vector<CardEntry> entries;
    entries.reserve(files_.size());
    for (const File& file : files_) entries.push_back({file.id, file.name});
    return entries;
  }

  bool ChangedElsewhere() override {
    for (const Folder& folder : folders_) {
      if (StampCardFolder(root_, folder.path) != folder.stamp) return true;
    }
    return false;
  }

  bool Has(int32_t id) const override { return byId_.contains(id); }

  std::string NameOf(int32_t id) const override {
    auto found = byId_.find(id);
    return found == byId_.end() ? std::string() : found->second->name;
  }

  std::vector<unsigned char> Thumbnail(int32_t id) override {
    auto found = byId_.find(id);
    if (found == byId_.end()) throw std::runtime_error("simcam: no such picture");
    const std::string path = PathOf(*found->second);
    std::unique_ptr<ByteStream> file = OpenCardFile(root_, path);
    if (!file) throw std::runtime_error("simcam: " + path + " is gone from the card");
    return JpegFileThumbnail(*file, path);
  }

  std::unique_ptr<ByteStream> OpenImage(int32_t id) override {
    auto found = byId_.find(id);
    if (found == byId_.end()) return nullptr;
    return OpenCardFile(root_, PathOf(*found->second));
  }

  bool Delete(int32_t id) override {
    auto found = byId_.find(id);
    if (found == byId_.end()) return false;
    const Files::iterator file = found->second;
    // The folder changes with the removal; a change made elsewhere meanwhile must still show.
    Folder& folder = folders_[file->folder];
    const bool unchanged = StampCardFolder(root_, folder.path) == folder.stamp;
    const bool removed = RemoveCardFile(root_, PathOf(*file));
    // A write-protected card keeps the file, and with it the picture.
    if (!removed) return false;
    if (unchanged) folder.stamp = StampCardFolder(root_, folder.path);
    byId_.erase(found);
    files_.erase(file);
    return true;
  }

  bool Gone() const override { return gone_; }

  void DeleteAll() override {
    Walk();
    for (const File& file : files_) RemoveCardFile(root_, PathOf(file));
    byId_.clear();
    files_.clear();
    Walk();
  }

private:
  struct File {
    int32_t id;
    size_t folder;  // in folders_
    std::string name;
  };
  struct Folder {
    std::string path;
    std::optional<FolderStamp> stamp;
  };
  using Files = std::list<File>;

  std::string PathOf(const File& file) const {
    return Below(folders_[file.folder].path, file.name);
  }

  // Other processes may share the folder: every read walks it again.
  void Walk() {
    files_.clear();
    byId_.clear();
    folders_.clear();
    gone_ = !ReadCardFolder(root_, "");
    WalkFolder("", 0);
    for (auto it = files_.begin(); it != files_.end(); ++it) {
      it->id = ids_.AssignPath(PathOf(*it));
      byId_.emplace(it->id, it);
    }
  }

  void WalkFolder(const std::string& path, int depth) {
    // Stamped before it is read: a change during the read shows as a change at the next look.
    const size_t index = folders_.size();
    folders_.push_back({path, StampCardFolder(root_, path)});
    std::optional<FolderContents> contents = ReadCardFolder(root_, path);
    if (!contents) return;
    std::sort(contents->files.begin(), contents->files.end());
    for (std::string& name : contents->files) {
      if (IsJpegName(name)) files_.push_back({0, index, std::move(name)});
    }
    if (depth == kMaxFolderDepth) return;
    std::sort(contents->folders.begin(), contents->folders.end());
    for (const std::string& name : contents->folders) WalkFolder(Below(path, name), depth + 1);
  }

  std::string root_;
  PictureIdAllocator ids_;
  Files files_;
  std::unordered_map<int32_t, Files::iterator> byId_;
  std::vector<Folder> folders_;
  bool gone_ = false;  // the card's own folder could not be read at the last walk
};

}  // namespace

std::unique_ptr<Card> OpenFolderCard(const std::string& folder) {
  if (!ReadCardFolder(folder, "")) return nullptr;
  auto card = std::make_unique<FolderCard>(folder);
  card->Read();
  return card;
}

}  // namespace simcam
