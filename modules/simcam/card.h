// What the simulated camera serves: the pictures on its card, their thumbnails and image bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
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
  // Reads the card again (a folder card walks its folders) and gives the pictures in card order.
  virtual std::vector<CardEntry> Read() = 0;
  // The pictures as last read, less this module's own deletions since; the card is not read.
  virtual std::vector<CardEntry> Entries() const = 0;
  // Whether something else may have changed the card since it was last read. Cheap: it looks at
  // the card's folders, never at each picture.
  virtual bool ChangedElsewhere() { return false; }
  // Whether the card itself was missing at the last read (a card folder removed or unmounted), as
  // opposed to a card with no pictures.
  virtual bool Gone() const { return false; }
  // The lookups and operations on one picture find it through an index: their cost does not grow
  // with the card.
  virtual bool Has(int32_t id) const = 0;
  // The picture's name on the card; empty when there is no such picture.
  virtual std::string NameOf(int32_t id) const = 0;
  // kSimcamThumbnailBytes of RGB, top row first; raises an error when the picture is missing or
  // has no thumbnail.
  virtual std::vector<unsigned char> Thumbnail(int32_t id) = 0;
  // Null when the picture is missing.
  virtual std::unique_ptr<ByteStream> OpenImage(int32_t id) = 0;
  // False when there was no such picture, or its file could not be removed (the picture then
  // stays).
  virtual bool Delete(int32_t id) = 0;
  virtual void DeleteAll() = 0;
};

// A 106x80 pattern that differs from ID to ID: gradients tinted by the ID.
std::vector<unsigned char> PatternThumbnail(int32_t id);

// Where the pictures of the in-memory and the sample cards are kept, as on a camera's card.
inline constexpr char kSampleCardFolder[] = "DCIM/100SIMCM";

class MemoryCard : public Card {
public:
  MemoryCard() = default;
  MemoryCard(const MemoryCard&) = delete;
  MemoryCard& operator=(const MemoryCard&) = delete;

  void Add(int32_t id, std::string name, const unsigned char* thumbnailRgb,
           const unsigned char* image, size_t imageBytes);
  void Clear();

  std::vector<CardEntry> Read() override { return Entries(); }
  std::vector<CardEntry> Entries() const override;
  bool Has(int32_t id) const override { return Find(id) != nullptr; }
  std::string NameOf(int32_t id) const override;
  std::vector<unsigned char> Thumbnail(int32_t id) override;
  std::unique_ptr<ByteStream> OpenImage(int32_t id) override;
  bool Delete(int32_t id) override;
  void DeleteAll() override { Clear(); }

private:
  struct Picture {
    CardEntry entry;
    std::vector<unsigned char> thumbnail;  // empty: the pattern
    std::shared_ptr<const std::vector<unsigned char>> image;
  };
  using Pictures = std::list<Picture>;
  // The first picture with that ID: a card may hold the same ID twice.
  const Picture* Find(int32_t id) const;

  Pictures pictures_;
  // Each ID's pictures in card order.
  std::unordered_map<int32_t, std::deque<Pictures::iterator>> byId_;
};

// A folder's JPEG files as the card, walked as a camera's card is: a folder's *.jpg and *.jpeg
// files by name, then its folders by name, depth first. Null when the folder cannot be read.
// Deleting a picture removes its file.
std::unique_ptr<Card> OpenFolderCard(const std::string& folder);

// The 106x80 thumbnail of a JPEG file: its embedded EXIF thumbnail when it has one, else the
// picture itself, scaled to fit with black bars and turned upright. Raises an error when neither
// can be decoded, or when decoding would take more memory than a thumbnail is worth. `path` names
// the file in messages.
std::vector<unsigned char> JpegFileThumbnail(ByteStream& file, const std::string& path);

}  // namespace simcam
