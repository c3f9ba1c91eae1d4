// The camera's list as the gallery last read it, and each picture's mark: whether the import
// history has it. A mark holds for one reading of the list the user causes, since another card may
// bring other pictures of the same names; each reading has a version, so that work begun on one
// reading never lands on the next. Shared by the request handlers and the camera's thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/session/picture_list.h"

namespace host {

// Whether a picture of the list as last read is the one the import history knows.
enum class Mark : uint8_t { kNew, kImported, kUnchecked };

// A picture still to be checked, by its place in the list.
using ListedPicture = std::pair<size_t, PictureEntry>;

struct ListingPage {
  nlohmann::json pictures = nlohmann::json::array();  // id, name, imported (null: unchecked)
  size_t total = 0;
  uint64_t version = 0;
  size_t checking = 0;  // marks still unchecked
  std::string problem;  // why the list could not be read again
};

class CameraListing {
public:
  // A new reading, with a mark a picture and why the camera's list could not be read again (empty
  // when it could); its version.
  uint64_t Replace(std::vector<PictureEntry> pictures, std::vector<Mark> marks,
                   std::string problem);
  // The same, for a reading camhost makes only to have the plug-in let its copies go, the user
  // having asked for none: a picture left unchecked in marks whose identifier and name are those
  // of one already checked keeps that one's mark, as the importer takes it to be the same picture.
  // Without that, a card of more pictures than one reading's worth of thumbnails would never be
  // checked to the end. A new version all the same: the list read may differ, and the page starts
  // its grid over on one.
  uint64_t ReplaceKeepingChecked(std::vector<PictureEntry> pictures, std::vector<Mark> marks,
                                 std::string problem);

  // Whether a reading would show what the current one shows: the same pictures by identifier
  // and name, in the same order, and the same problem.
  bool Shows(const std::vector<PictureEntry>& pictures, const std::string& problem) const;

  std::optional<PictureEntry> Find(const std::string& id) const;
  // The pictures of the identifiers, each once, in the order given; nothing when one is not
  // listed, with unknown set to it.
  std::optional<std::vector<PictureEntry>> Choose(const std::vector<std::string>& ids,
                                                  std::string& unknown) const;
  uint64_t version() const;
  ListingPage Page(size_t offset, size_t limit) const;

  // At most count of the pictures still unchecked in the reading of that version; none once
  // another is current.
  std::vector<ListedPicture> Unchecked(uint64_t version, size_t count) const;
  // Their marks as found, where that reading is still current and no import marked them meanwhile.
  void SetChecked(uint64_t version, const std::vector<ListedPicture>& checked,
                  const std::vector<Mark>& marks);
  // A picture an import saved or found saved, while the identifier still names it.
  void MarkImported(const std::string& id, const std::string& name);

private:
  uint64_t Install(std::vector<PictureEntry> pictures, std::vector<Mark> marks, std::string problem,
                   bool keepChecked);

  mutable std::mutex mutex_;
  std::vector<PictureEntry> pictures_;
  std::unordered_map<std::string, size_t> positions_;  // identifier: index in pictures_
  std::vector<Mark> marks_;                            // one a picture
  size_t unchecked_ = 0;
  std::string problem_;
  uint64_t version_ = 0;
};

}  // namespace host
