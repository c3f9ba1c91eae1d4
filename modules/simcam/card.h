// What the simulated camera serves: the pictures on its card, their thumbnails and image bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace simcam {

struct CardEntry {
  int32_t id;
  std::string name;

  bool operator==(const CardEntry&) const = default;
};

// A picture's bytes, handed out piece by piece so that a large file never sits in memory whole.
class ByteStream {
public:
  virtual ~ByteStream() = default;
  virtual uint64_t Remaining() const = 0;
  // The next piece, at most maxBytes long; valid until the next call. Raises an error when the
  // bytes cannot be read.
  virtual std::span<const unsigned char> Next(size_t maxBytes) = 0;
};

// Bytes already in memory, shared so that a transfer outlives the picture's deletion.
class MemoryStream : public ByteStream {
public:
  explicit MemoryStream(std::shared_ptr<const std::vector<unsigned char>> bytes)
      : bytes_(std::move(bytes)) {}
  uint64_t Remaining() const override { return bytes_->size() - offset_; }
  std::span<const unsigned char> Next(size_t maxBytes) override;

private:
  std::shared_ptr<const std::vector<unsigned char>> bytes_;
  size_t offset_ = 0;
};

class Card {
public:
  virtual ~Card() = default;
  // The pictures in card order. A folder card reads its folder again.
  virtual std::vector<CardEntry> List() = 0;
  virtual bool Has(int32_t id) = 0;
  // kSimcamThumbnailBytes of RGB, top row first; raises an error when the picture is missing.
  virtual std::vector<unsigned char> Thumbnail(int32_t id) = 0;
  // Null when the picture is missing.
  virtual std::unique_ptr<ByteStream> OpenImage(int32_t id) = 0;
  // False when there was no such picture.
  virtual bool Delete(int32_t id) = 0;
  virtual void DeleteAll() = 0;
};

// A 106x80 pattern that differs from ID to ID: gradients tinted by the ID.
std::vector<unsigned char> PatternThumbnail(int32_t id);

class MemoryCard : public Card {
public:
  void Add(int32_t id, std::string name, const unsigned char* thumbnailRgb,
           const unsigned char* image, size_t imageBytes);
  size_t size() const { return pictures_.size(); }

  std::vector<CardEntry> List() override;
  bool Has(int32_t id) override { return Find(id) != nullptr; }
  std::vector<unsigned char> Thumbnail(int32_t id) override;
  std::unique_ptr<ByteStream> OpenImage(int32_t id) override;
  bool Delete(int32_t id) override;
  void DeleteAll() override { pictures_.clear(); }

private:
  struct Picture {
    CardEntry entry;
    std::vector<unsigned char> thumbnail;  // empty: the pattern
    std::shared_ptr<const std::vector<unsigned char>> image;
  };
  // The first picture with that ID: a card may hold the same ID twice.
  Picture* Find(int32_t id);

  std::vector<Picture> pictures_;
};

// A folder's *.jpg and *.jpeg files as the card, in file-name order; null when the folder cannot
// be read. Deleting a picture removes its file.
std::unique_ptr<Card> OpenFolderCard(const std::string& folder);

// The 106x80 thumbnail of a JPEG file: its embedded EXIF thumbnail when it has one, else the
// picture itself, scaled to fit with black bars and turned upright. Raises an error when neither
// can be decoded.
std::vector<unsigned char> JpegFileThumbnail(const std::string& path);

}  // namespace simcam
