#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "modules/simcam/card.h"
#include "modules/simcam/picture_ids.h"
#include "modules/simcam/simulator.h"

namespace simcam {

namespace {

namespace fs = std::filesystem;

bool IsJpegName(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".jpg" || extension == ".jpeg";
}

// A file's bytes read piece by piece as they are sent: a large picture never sits in memory.
class FileStream : public ByteStream {
public:
  FileStream(std::ifstream file, uint64_t size) : file_(std::move(file)), remaining_(size) {}
  uint64_t Remaining() const override { return remaining_; }
  std::span<const unsigned char> Next(size_t maxBytes) override {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(maxBytes, remaining_));
    piece_.resize(count);
    file_.read(reinterpret_cast<char*>(piece_.data()), static_cast<std::streamsize>(count));
    if (static_cast<size_t>(file_.gcount()) != count) {
      throw std::runtime_error("simcam: the picture file ended early");
    }
    remaining_ -= count;
    return piece_;
  }

private:
  std::ifstream file_;
  uint64_t remaining_;
  std::vector<unsigned char> piece_;
};

class FolderCard : public Card {
public:
  explicit FolderCard(fs::path folder) : folder_(std::move(folder)) {}

  std::vector<CardEntry> List() override {
    Scan();
    std::vector<CardEntry> entries;
    entries.reserve(files_.size());
    for (const File& file : files_) entries.push_back({file.id, file.name});
    return entries;
  }

  bool Has(int32_t id) override { return Find(id) != nullptr; }

  std::vector<unsigned char> Thumbnail(int32_t id) override {
    const File* file = Find(id);
    if (file == nullptr) throw std::runtime_error("simcam: no such picture");
    return JpegFileThumbnail(Path(*file));
  }

  std::unique_ptr<ByteStream> OpenImage(int32_t id) override {
    const File* file = Find(id);
    if (file == nullptr) return nullptr;
    const fs::path path = Path(*file);
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    if (error) return nullptr;
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return nullptr;
    return std::make_unique<FileStream>(std::move(stream), size);
  }

  bool Delete(int32_t id) override {
    auto found = std::find_if(files_.begin(), files_.end(),
                              [id](const File& file) { return file.id == id; });
    if (found == files_.end()) return false;
    std::error_code error;
    const bool removed = fs::remove(Path(*found), error);
    files_.erase(found);
    return removed;
  }

  void DeleteAll() override {
    Scan();
    for (const File& file : files_) {
      std::error_code error;
      fs::remove(Path(file), error);
    }
    files_.clear();
  }

private:
  struct File {
    int32_t id;
    std::string name;
  };

  // Other processes may share the folder: every listing reads it again.
  void Scan() {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
      std::error_code kindError;
      if (it->is_regular_file(kindError) && IsJpegName(it->path())) {
        names.push_back(it->path().filename().string());
      }
    }
    std::sort(names.begin(), names.end());
    const std::vector<int32_t> ids = AssignPictureIds(names, {kFolderChildId});
    files_.clear();
    for (size_t i = 0; i < names.size(); ++i) files_.push_back({ids[i], std::move(names[i])});
  }

  const File* Find(int32_t id) const {
    auto found = std::find_if(files_.begin(), files_.end(),
                              [id](const File& file) { return file.id == id; });
    return found == files_.end() ? nullptr : &*found;
  }

  std::string Path(const File& file) const { return (folder_ / file.name).string(); }

  fs::path folder_;
  std::vector<File> files_;
};

}  // namespace

std::unique_ptr<Card> OpenFolderCard(const std::string& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return nullptr;
  fs::directory_iterator readable(folder, error);
  if (error) return nullptr;
  auto card = std::make_unique<FolderCard>(folder);
  card->List();
  return card;
}

}  // namespace simcam
