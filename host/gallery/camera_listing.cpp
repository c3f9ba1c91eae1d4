/*
 * Holds one reading of the camera's list and swaps it whole for the next under a mutex, raising
 * the version each time. Pictures and marks share an index, which positions_ finds by identifier,
 * and unchecked_ follows each change of a mark, so that Page need not count. A checker takes
 * pictures from Unchecked and brings their marks back to SetChecked with the same version;
 * MarkImported goes by identifier and name instead.
 */
#include "host/gallery/camera_listing.h"

#include <algorithm>
#include <set>

namespace host {

uint64_t CameraListing::Replace(std::vector<PictureEntry> pictures, std::vector<Mark> marks,
                                std::string problem) {
  return Install(std::move(pictures), std::move(marks), std::move(problem), false);
}

uint64_t CameraListing::ReplaceKeepingChecked(std::vector<PictureEntry> pictures,
                                              std::vector<Mark> marks, std::string problem) {
  return Install(std::move(pictures), std::move(marks), std::move(problem), true);
}

// marks must be as long as pictures, since both are read by the same index.
uint64_t CameraListing::Install(std::vector<PictureEntry> pictures, std::vector<Mark> marks,
                                std::string problem, bool keepChecked) {
  std::unordered_map<std::string, size_t> positions;
  // Built before the lock is taken, so that other threads wait only for the swap. For a repeated
  // identifier, emplace keeps the first index.
  for (size_t i = 0; i < pictures.size(); ++i) positions.emplace(pictures[i].id, i);
  std::lock_guard lock(mutex_);
  if (keepChecked) {
    // Under the same lock as the swap, so that a mark an import sets meanwhile is not lost.
    for (size_t i = 0; i < pictures.size(); ++i) {
      // Only an unchecked mark is inherited; one already decided for the new reading stands.
      if (marks[i] != Mark::kUnchecked) continue;
      auto before = positions_.find(pictures[i].id);
      if (before != positions_.end() && pictures_[before->second].name == pictures[i].name)
        marks[i] = marks_[before->second];
    }
  }
  pictures_ = std::move(pictures);
  positions_ = std::move(positions);
  // Counted after marks were inherited and before they are moved away.
  unchecked_ = static_cast<size_t>(std::count(marks.begin(), marks.end(), Mark::kUnchecked));
  marks_ = std::move(marks);
  problem_ = std::move(problem);
  // The first reading is version 1; 0 means that none was installed yet.
  return ++version_;
}

// Marks are not compared, so a difference in them alone does not count.
bool CameraListing::Shows(const std::vector<PictureEntry>& pictures,
                          const std::string& problem) const {
  std::lock_guard lock(mutex_);
  if (problem != problem_ || pictures.size() != pictures_.size()) return false;
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (pictures[i].id != pictures_[i].id || pictures[i].name != pictures_[i].name) return false;
  }
  return true;
}

std::optional<PictureEntry> CameraListing::Find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = positions_.find(id);
  if (it == positions_.end()) return std::nullopt;
  return pictures_[it->second];
}

std::optional<std::vector<PictureEntry>> CameraListing::Choose(const std::vector<std::string>& ids,
                                                               std::string& unknown) const {
  std::vector<PictureEntry> chosen;
  std::set<std::string> seen;
  std::lock_guard lock(mutex_);
  // Asking for b, a, b gives b, a. The first unknown identifier discards what was chosen so far.
  for (const std::string& id : ids) {
    auto it = positions_.find(id);
    if (it == positions_.end()) {
      unknown = id;
      return std::nullopt;
    }
    if (seen.insert(id).second) chosen.push_back(pictures_[it->second]);
  }
  return chosen;
}

uint64_t CameraListing::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

ListingPage CameraListing::Page(size_t offset, size_t limit) const {
  ListingPage page;
  std::lock_guard lock(mutex_);
  // Of 10 pictures, offset 8 and limit 5 give indexes 8 and 9; an offset past the end gives no
  // pictures, but still the totals below.
  for (size_t i = offset; i < pictures_.size() && i < offset + limit; ++i) {
    // null: not yet checked against this card.
    const nlohmann::json mark = marks_[i] == Mark::kUnchecked
                                    ? nlohmann::json()
                                    : nlohmann::json(marks_[i] == Mark::kImported);
    page.pictures.push_back(
        {{"id", pictures_[i].id}, {"name", pictures_[i].name}, {"imported", mark}});
  }
  page.total = pictures_.size();
  page.version = version_;
  page.checking = unchecked_;
  page.problem = problem_;
  return page;
}

// Reserves nothing: until SetChecked or an import marks them, a second call returns the same
// pictures.
std::vector<ListedPicture> CameraListing::Unchecked(uint64_t version, size_t count) const {
  std::vector<ListedPicture> next;
  std::lock_guard lock(mutex_);
  if (version != version_) return next;
  for (size_t i = 0; i < marks_.size() && next.size() < count; ++i) {
    if (marks_[i] == Mark::kUnchecked) next.emplace_back(i, pictures_[i]);
  }
  return next;
}

// marks goes with checked by index and must hold decided marks only, as each one stored lowers
// unchecked_.
void CameraListing::SetChecked(uint64_t version, const std::vector<ListedPicture>& checked,
                               const std::vector<Mark>& marks) {
  std::lock_guard lock(mutex_);
  if (version != version_) return;
  for (size_t i = 0; i < checked.size(); ++i) {
    // An import may have marked it meanwhile.
    if (marks_[checked[i].first] != Mark::kUnchecked) continue;
    marks_[checked[i].first] = marks[i];
    --unchecked_;
  }
}

void CameraListing::MarkImported(const std::string& id, const std::string& name) {
  std::lock_guard lock(mutex_);
  if (auto it = positions_.find(id); it != positions_.end() && pictures_[it->second].name == name) {
    // A picture already marked new was counted off before; lowering the count again would make it
    // wrong.
    if (marks_[it->second] == Mark::kUnchecked) --unchecked_;
    marks_[it->second] = Mark::kImported;
  }
}

}  // namespace host
