#include "modules/gphoto2/module_session.h"

#include <gphoto2/gphoto2-result.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "modules/gphoto2/gphoto2_module.h"
#include "modules/kit/jpeg_thumbnail.h"
#include "modules/kit/thumbnail_fit.h"

// Keeping the source's lists current.
//
// The plug-in reads the source object's count (44), names (48) and IDs (52) whenever it reads its
// picture list: when an account is made and on every Refresh. It sends no command for that, and it
// copies the names and IDs while it holds the camera lock, under which no other command runs. So
// the lists must already be right whenever the module returns from a command, and the arrays
// they point to need only last until the next command. Hence:
//  - The source object is one object for the module's life; only the three fields change.
//  - The camera's folders are read, with libgphoto2's cache dropped, only when the list as a whole
//    is in question: on every source open (each connection the plug-in makes), on the first
//    command after a libgphoto2 failure (a file that vanished fails its transfer, and the list
//    then loses it), when the camera reports files changed (a photo just taken on a PTP camera;
//    item opens take the queued events, at most once every kEventPollInterval: event_polls.h),
//    and before deleting everything. A read builds the
//    index from identifier to picture that item opens use: an operation on one picture costs the
//    same on a card of 30,000 as on a card of ten, where a walk per open or deletion grew with it.
//  - A deletion through the module drops its picture from the index and the list, without a read.
//  - New arrays are published only when the content differs; the ones they replace are freed at
//    once, so listing again and again holds one list, however long the session.
// A list read with no command since the last one (a Refresh straight after another) shows the
// camera as it was at that last command: there is no other moment at which the module runs.

namespace gphoto2_module {
namespace {

// Item objects are the plug-in's for one operation each and are never closed; the oldest ones
// with nothing in progress are freed beyond this many.
constexpr size_t kLiveItemLimit = 64;

int32_t ReadInt32(Word address) {
  if (address == 0) throw std::runtime_error("e300: missing child ID");
  int32_t value = 0;
  std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
  return value;
}

// libgphoto2's answers for a rendition the camera does not have, as opposed to a failing camera.
bool IsMissingRendition(int code) {
  return code == GP_ERROR_NOT_SUPPORTED || code == GP_ERROR_FILE_NOT_FOUND || code == GP_ERROR ||
         code == GP_ERROR_CORRUPTED_DATA || code == GP_ERROR_BAD_PARAMETERS;
}

// A picture on the camera as the shared thumbnailer reads it: the EXIF data and the preview as
// libgphoto2 renditions of their own, the picture as a whole file.
class CameraPicture : public modulekit::PictureSource {
public:
  CameraPicture(GphotoCamera& camera, const CameraPath& path) : camera_(camera), path_(path) {}

  // The EXIF block as libgphoto2 hands it over; none when the camera has no such rendition, and the
  // file is then read for its own.
  std::optional<std::vector<unsigned char>> ExifData() override {
    std::optional<FetchedFile> file = FetchRendition(GP_FILE_TYPE_EXIF);
    if (!file) return std::nullopt;
    return std::vector<unsigned char>(file->data(), file->data() + file->size());
  }

  // For a driver without previews, libgphoto2 turns to the thumbnail in the file's EXIF data.
  std::vector<unsigned char> Preview() override {
    std::optional<FetchedFile> file = FetchRendition(GP_FILE_TYPE_PREVIEW);
    if (!file) return {};
    return std::vector<unsigned char>(file->data(), file->data() + file->size());
  }

  void ReadPicture(std::vector<unsigned char>& bytes, uint64_t) override {
    if (read_) return;
    FetchedFile file = camera_.Fetch(path_, GP_FILE_TYPE_NORMAL);
    bytes.assign(file.data(), file.data() + file.size());
    read_ = true;
  }

private:
  std::optional<FetchedFile> FetchRendition(CameraFileType type) {
    try {
      return camera_.Fetch(path_, type);
    } catch (const GphotoError& error) {
      if (!IsMissingRendition(error.code())) throw;
      return std::nullopt;
    }
  }

  GphotoCamera& camera_;
  const CameraPath& path_;
  bool read_ = false;
};

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace

ModuleSession::ModuleSession() : ids_({kTrailingChildId}) {
  moduleChildIds_[0] = kSourceChildId;
  std::string model = camera_.model();
  moduleNames_.assign(model.begin(), model.end());
  moduleNames_.push_back('\0');
  module_.count = 1;
  module_.list = reinterpret_cast<Word>(moduleNames_.data());
  module_.childIds = reinterpret_cast<Word>(moduleChildIds_);
}

Word ModuleSession::Handle(uint32_t command, Word object, Word data) {
  camera_.SendTestOpcodeIfAsked();
  // Source open and delete-all read the folders themselves.
  if (listingStale_ && command != camera::kCommandOpenSource &&
      command != camera::kCommandDeleteAll) {
    Rescan();
  }
  // The commands on one picture only queue their work; idle calls do it.
  static constexpr std::pair<uint32_t, Work> kQueuedWork[] = {
      {camera::kCommandApplyCapability, Work::kApplyCapability},
      {camera::kCommandSendThumbnail, Work::kThumbnail},
      {camera::kCommandSendImageFile, Work::kImageFile},
      {camera::kCommandDeleteItem, Work::kDelete},
  };
  for (const auto& [queued, work] : kQueuedWork) {
    if (command == queued) {
      Enqueue(RequireItem(object), work);
      return 0;
    }
  }
  switch (command) {
    case camera::kCommandIdle:
      if (!IsModule(object)) throw std::runtime_error("e300: idle needs the module object");
      Advance();
      return 0;
    case camera::kCommandOpenSource:
      if (!IsModule(object)) throw std::runtime_error("e300: no such module object");
      if (ReadInt32(data) != kSourceChildId) throw std::runtime_error("e300: no such child");
      Rescan();
      return reinterpret_cast<Word>(&source_);
    case camera::kCommandOpenItem:
      RequireSource(object);
      return OpenItem(ReadInt32(data));
    case camera::kCommandDeleteAll:
      RequireSource(object);
      DeleteAll();
      return 0;
    default:
      throw std::runtime_error("e300: unknown command " + Hex(command));
  }
}

void ModuleSession::RequireSource(Word object) const {
  if (object != reinterpret_cast<Word>(&source_) || !listing_) {
    throw std::runtime_error("e300: no such source object");
  }
}

ModuleSession::Item& ModuleSession::RequireItem(Word object) {
  for (const std::unique_ptr<Item>& item : items_) {
    if (reinterpret_cast<Word>(&item->object) == object) return *item;
  }
  throw std::runtime_error("e300: no such item object");
}

Word ModuleSession::OpenItem(int32_t id) {
  if (eventPolls_.Due(EventPolls::Clock::now()) && camera_.FilesChanged()) Rescan();
  auto item = std::make_unique<Item>();
  if (id != kTrailingChildId) {
    auto found = positions_.find(id);
    if (found == positions_.end()) {
      throw std::runtime_error("e300: no picture with ID " + std::to_string(id));
    }
    item->isPicture = true;
    item->id = id;
    item->path = pictures_[found->second].path;
    item->capability.id = camera::kThumbnailCapability;
    item->object.count = 1;
    item->object.list = reinterpret_cast<Word>(&item->capability);
  }
  items_.push_back(std::move(item));
  for (auto it = items_.begin(); items_.size() > kLiveItemLimit && it != items_.end();) {
    bool busy =
        std::any_of(operations_.begin(), operations_.end(),
                    [&](const Operation& operation) { return operation.item == it->get(); });
    it = busy ? it + 1 : items_.erase(it);
  }
  return reinterpret_cast<Word>(&items_.back()->object);
}

void ModuleSession::Enqueue(Item& item, Work work) {
  if (!item.isPicture && work != Work::kApplyCapability) {
    throw std::runtime_error("e300: that child is not a picture");
  }
  Operation operation;
  operation.item = &item;
  operation.work = work;
  operations_.push_back(std::move(operation));
}

void ModuleSession::Advance() {
  if (operations_.empty()) return;
  bool done = false;
  try {
    done = Step(operations_.front());
  } catch (const GphotoError&) {
    // The camera or the card is not as the list says: the next command reads it again.
    operations_.pop_front();
    listingStale_ = true;
    throw;
  } catch (...) {
    // A picture that cannot be decoded, or a receiver that failed: the list still holds.
    operations_.pop_front();
    throw;
  }
  if (!done) return;
  Item* item = operations_.front().item;
  operations_.pop_front();
  if (item->object.completionCallback != nullptr) {
    item->object.completionCallback(item->object.completionWord, 0);
  }
}

bool ModuleSession::Step(Operation& operation) {
  Item& item = *operation.item;
  switch (operation.work) {
    case Work::kApplyCapability:
      // The value (the plug-in writes 12.0) asks for the thumbnail rendition, which is the only
      // one this module makes: there is nothing to change.
      return true;
    case Work::kThumbnail: {
      if (!operation.started) {
        operation.thumbnail = MakeThumbnail(item.path);
        operation.started = true;
      }
      size_t piece = std::min(kThumbnailPieceBytes, modulekit::kThumbnailBytes - operation.offset);
      operation.offset += Offer(item.object, operation.thumbnail.data() + operation.offset, piece);
      return operation.offset == modulekit::kThumbnailBytes;
    }
    case Work::kImageFile:
      if (operation.started) return true;
      // The bytes go on to the callback as the driver hands them over, during this idle call,
      // with no copy of the whole file; completion follows on the next one.
      camera_.Stream(item.path, [&item](const unsigned char* data, size_t size) {
        for (size_t sent = 0; sent < size;) {
          sent += Offer(item.object, data + sent, std::min(kImagePieceBytes, size - sent));
        }
      });
      operation.started = true;
      return false;
    case Work::kDelete:
      camera_.Delete(item.path);
      PublishWithout(item.id);
      return true;
  }
  return true;
}

size_t ModuleSession::Offer(const ModuleObject& item, const unsigned char* data, size_t size) {
  if (item.dataCallback == nullptr) return size;
  Word taken = item.dataCallback(reinterpret_cast<Word>(&item), item.dataWord,
                                 reinterpret_cast<Word>(data), size, 0);
  // A receiver that takes part of a piece is offered the rest; one that takes nothing would stall
  // the transfer for good.
  if (taken == 0) throw std::runtime_error("e300: the data callback took none of the data");
  return std::min<size_t>(taken, size);
}

std::vector<unsigned char> ModuleSession::MakeThumbnail(const CameraPath& path) {
  // The EXIF thumbnail first, then the camera's own preview, then the image itself, each turned
  // upright by the picture's orientation.
  CameraPicture picture(camera_, path);
  return modulekit::PictureThumbnail(picture);
}

void ModuleSession::DeleteAll() {
  Rescan();
  std::optional<GphotoError> failure;
  for (const Picture& picture : std::vector<Picture>(pictures_)) {
    try {
      camera_.Delete(picture.path);
      Forget(picture.id);
    } catch (const GphotoError& error) {
      if (!failure) failure = error;
    }
  }
  if (failure) listingStale_ = true;
  Publish();
  if (failure) throw *failure;
}

void ModuleSession::Rescan() {
  std::vector<CameraPath> found;
  try {
    found = camera_.ListPictures();
    eventPolls_.Taken(EventPolls::Clock::now());
  } catch (...) {
    listingStale_ = true;
    throw;
  }
  listingStale_ = false;
  std::vector<std::string> paths;
  paths.reserve(found.size());
  for (const CameraPath& picture : found) paths.push_back(picture.Full());
  std::vector<int32_t> ids = ids_.Assign(paths);
  std::vector<Picture> pictures;
  pictures.reserve(found.size());
  std::unordered_map<int32_t, size_t> positions;
  positions.reserve(found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    pictures.push_back({std::move(found[i]), ids[i], true});
    positions.emplace(ids[i], i);
  }
  pictures_ = std::move(pictures);
  positions_ = std::move(positions);
  Publish();
}

void ModuleSession::Forget(int32_t id) {
  auto found = positions_.find(id);
  if (found == positions_.end()) return;
  pictures_[found->second].present = false;
  positions_.erase(found);
}

void ModuleSession::PublishWithout(int32_t id) {
  auto found = positions_.find(id);
  if (found == positions_.end()) return;
  const size_t position = found->second;
  // Where the picture stands in the published arrays: the new ones are the old ones without it,
  // copied in two blocks each rather than built name by name.
  size_t offset = 0;
  size_t index = 0;
  for (size_t i = 0; i < position; ++i) {
    if (!pictures_[i].present) continue;
    offset += pictures_[i].path.name.size() + 1;
    ++index;
  }
  const size_t length = pictures_[position].path.name.size() + 1;
  auto listing = std::make_unique<Listing>();
  listing->names.reserve(listing_->names.size() - length);
  listing->names.insert(listing->names.end(), listing_->names.begin(),
                        listing_->names.begin() + static_cast<ptrdiff_t>(offset));
  listing->names.insert(listing->names.end(),
                        listing_->names.begin() + static_cast<ptrdiff_t>(offset + length),
                        listing_->names.end());
  listing->ids.reserve(listing_->ids.size() - 1);
  listing->ids.insert(listing->ids.end(), listing_->ids.begin(),
                      listing_->ids.begin() + static_cast<ptrdiff_t>(index));
  listing->ids.insert(listing->ids.end(), listing_->ids.begin() + static_cast<ptrdiff_t>(index + 1),
                      listing_->ids.end());
  Forget(id);
  Install(std::move(listing));
}

void ModuleSession::Publish() {
  auto listing = std::make_unique<Listing>();
  listing->ids.reserve(positions_.size() + 1);
  for (const Picture& picture : pictures_) {
    if (!picture.present) continue;
    listing->names.insert(listing->names.end(), picture.path.name.begin(), picture.path.name.end());
    listing->names.push_back('\0');
    listing->ids.push_back(picture.id);
  }
  // The trailing child, not a picture: the camera itself.
  listing->names.insert(listing->names.end(), moduleNames_.begin(), moduleNames_.end());
  listing->ids.push_back(kTrailingChildId);
  if (listing_ && listing_->names == listing->names && listing_->ids == listing->ids) return;
  Install(std::move(listing));
}

void ModuleSession::Install(std::unique_ptr<Listing> listing) {
  listing_ = std::move(listing);
  source_.count = static_cast<int32_t>(listing_->ids.size());
  source_.list = reinterpret_cast<Word>(listing_->names.data());
  source_.childIds = reinterpret_cast<Word>(listing_->ids.data());
}

}  // namespace gphoto2_module
