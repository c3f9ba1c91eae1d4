// The open module: the module, source and item objects the plug-in reads, the camera behind them,
// and the transfers and deletions in progress.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "camera_module.h"
#include "modules/gphoto2/event_polls.h"
#include "modules/gphoto2/gphoto2_camera.h"
#include "modules/gphoto2/picture_ids.h"

namespace gphoto2_module {

class ModuleSession {
public:
  // Opens the camera; throws when there is none.
  ModuleSession();
  ModuleSession(const ModuleSession&) = delete;
  ModuleSession& operator=(const ModuleSession&) = delete;

  ModuleObject* module() { return &module_; }
  bool IsModule(Word object) const { return object == reinterpret_cast<Word>(&module_); }

  // Every command but open and close.
  Word Handle(uint32_t command, Word object, Word data);

private:
  struct Item {
    ModuleObject object{};  // first, so the item's address is the object the plug-in sees
    CapabilityEntry capability{};
    bool isPicture = false;
    int32_t id = 0;
    CameraPath path;
  };
  struct Picture {
    CameraPath path;
    int32_t id = 0;
    bool present = true;  // false once deleted through the module
  };
  enum class Work { kApplyCapability, kThumbnail, kImageFile, kDelete };
  struct Operation {
    Item* item = nullptr;
    Work work = Work::kApplyCapability;
    bool started = false;
    // The thumbnail, sent a piece per idle call.
    std::vector<unsigned char> thumbnail;
    size_t offset = 0;
  };
  struct Listing {
    std::vector<char> names;
    std::vector<int32_t> ids;
  };

  void RequireSource(Word object) const;
  Item& RequireItem(Word object);
  Word OpenItem(int32_t id);
  void Enqueue(Item& item, Work work);
  void Advance();
  bool Step(Operation& operation);
  // Offers one piece to the item's data callback; the bytes it took, at least one.
  static size_t Offer(const ModuleObject& item, const unsigned char* data, size_t size);
  std::vector<unsigned char> MakeThumbnail(const CameraPath& path);
  void DeleteAll();
  // Reads the camera's folders afresh and rebuilds the list and the index from them.
  void Rescan();
  // Drops a picture deleted through the module from the index and the list.
  void Forget(int32_t id);
  // Publish for a deletion through the module: the picture leaves the index and the lists.
  void PublishWithout(int32_t id);
  // Lists from the pictures present, when they differ from those published.
  void Publish();
  void Install(std::unique_ptr<Listing> listing);

  GphotoCamera camera_;
  EventPolls eventPolls_;
  ModuleObject module_{};
  int32_t moduleChildIds_[1] = {0};
  std::vector<char> moduleNames_;
  ModuleObject source_{};

  // The pictures in list order as the last read of the folders found them, and the index from
  // identifier to position in it (present pictures only).
  std::vector<Picture> pictures_;
  std::unordered_map<int32_t, size_t> positions_;
  PictureIdAllocator ids_;
  std::unique_ptr<Listing> listing_;
  bool listingStale_ = false;

  std::deque<std::unique_ptr<Item>> items_;
  std::deque<Operation> operations_;
};

}  // namespace gphoto2_module
