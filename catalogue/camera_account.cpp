#include "catalogue/camera_account.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "camera/module_commands.h"
#include "camera/picture_id.h"
#include "catalogue/copy_text_to_buffer.h"

namespace catalogue {

namespace {

// Deletions have a completion flag of their own, apart from the transfers'.
camera::CompletionFlag deletionCompletionFlag;

Word DeletionCompleted(Word token, Word) {
  deletionCompletionFlag.Complete(token);
  return 0;
}

// The position GetItemId and friends act on, or -1 outside the list.
ptrdiff_t CheckedPosition(const std::vector<PictureEntry>& entries, int index) {
  if (index < 0 || static_cast<size_t>(index) >= entries.size()) return -1;
  return index;
}

}  // namespace

CameraAccount::CameraAccount(camera::CameraConnection* connection) : connection(connection) {
  if (connection == nullptr) throw std::runtime_error("no camera connection");
  try {
    ReadList();
  } catch (...) {
    DestroyPictures();
    connection->Release();
    throw;
  }
}

CameraAccount::~CameraAccount() {
  DestroyPictures();
  connection->Release();
}

int CameraAccount::GetAccountText(char* buffer, int size) {
  // The camera's model, so that a host names the account as its user knows the camera.
  CopyTextToBuffer(connection->CameraName(), buffer, size);
  return 0;
}

int CameraAccount::GetItemCount() { return static_cast<int>(entries.size()); }

AccountItem* CameraAccount::FindItem(const char* id) {
  if (id == nullptr) return nullptr;
  try {
    auto found = firstPosition.find(std::string(id));
    if (found == firstPosition.end()) return nullptr;
    return entries[found->second].picture.get();
  } catch (...) {
    return nullptr;
  }
}

AccountItem* CameraAccount::GetItemAt(int index) {
  // Through the ID, so a repeated ID yields its first picture wherever it stands.
  char id[16];
  if (GetItemId(id, sizeof id, index) != 0) return nullptr;
  return FindItem(id);
}

int CameraAccount::GetItemId(char* buffer, int size, int index) {
  ptrdiff_t position = CheckedPosition(entries, index);
  if (position < 0) {
    CopyTextToBuffer({}, buffer, size);
    return -1;
  }
  CopyTextToBuffer(entries[position].id, buffer, size);
  return 0;
}

void CameraAccount::DeleteItemAt(int index) {
  ptrdiff_t position = CheckedPosition(entries, index);
  if (position < 0) return;
  try {
    const int32_t value = camera::ParsePictureId(entries[position].id);
    camera::CameraConnection& c = *connection;
    {
      camera::CameraLock lock(c);
      if (!lock) return;
      ModuleObject* item = camera::OpenItem(c, value);
      // No item object, nothing to delete: the picture stays listed.
      if (item == nullptr) return;
      camera::ItemCallbackScope callbacks(item, {.completion = &DeletionCompleted});
      camera::WaitForCompletion(c, camera::kCommandDeleteItem, item, deletionCompletionFlag);
    }
    RemoveEntry(position);
  } catch (...) {
    // A module error leaves the list as it was; the lock was released on the way out.
  }
}

void CameraAccount::DeleteItem(const char* id) {
  if (id == nullptr) return;
  try {
    auto found = firstPosition.find(std::string(id));
    if (found == firstPosition.end()) return;
    DeleteItemAt(static_cast<int>(found->second));
  } catch (...) {
  }
}

void CameraAccount::DeleteAllItems() {
  try {
    camera::CameraConnection& c = *connection;
    {
      camera::CameraLock lock(c);
      if (!lock) return;
      c.Send(camera::kCommandDeleteAll, reinterpret_cast<Word>(c.Source()), 0);
    }
    DestroyPictures();
    entries.clear();
    firstPosition.clear();
  } catch (...) {
  }
}

int CameraAccount::Refresh() {
  try {
    DestroyPictures();
    entries.clear();
    firstPosition.clear();
    if (ReadList(true) == 1) return 0;
  } catch (...) {
    DestroyPictures();
    entries.clear();
    firstPosition.clear();
  }
  return -1;
}

int CameraAccount::ReadList(bool fromCard) {
  camera::CameraConnection& c = *connection;
  // The names and IDs are copied while the lock is held: the module may rebuild, and free, its
  // lists on any later command, another thread's included.
  camera::CameraLock lock(c);
  if (!lock) return 0;
  // The module's lists show the card as it was at its last command; the card may have been
  // swapped or taken out since, so a refresh has the module read it again.
  if (fromCard && !c.OpenSourceAgain()) return 0;
  // The source's last child is not a picture.
  const int32_t count = c.Source()->count;
  const size_t listed = count > 1 ? static_cast<size_t>(count) - 1 : 0;
  // The module is trusted to list at least `count` names and IDs: it gives nothing to check a
  // longer count against. Without an ID list nothing can be named, so nothing is listed.
  const char* name = reinterpret_cast<const char*>(c.Source()->list);
  const auto* ids = reinterpret_cast<const unsigned char*>(c.Source()->childIds);
  if (ids == nullptr) return 1;
  if (listed > entries.capacity()) entries.reserve(listed);
  for (size_t i = 0; i < listed; ++i) {
    int32_t value = 0;
    std::memcpy(&value, ids + i * sizeof value, sizeof value);
    std::string idText = camera::FormatPictureId(value);
    std::string nameText;
    if (name != nullptr) {
      nameText = name;
      name += nameText.size() + 1;
    }
    std::unique_ptr<CameraPicture> picture(new (std::nothrow)
                                               CameraPicture(this, idText, std::move(nameText)));
    AppendEntry(std::move(idText), std::move(picture));
  }
  return 1;
}

void CameraAccount::AppendEntry(std::string id, std::unique_ptr<CameraPicture> picture) {
  firstPosition.try_emplace(id, entries.size());
  entries.push_back(PictureEntry{std::move(id), std::move(picture)});
}

void CameraAccount::RemoveEntry(size_t position) {
  entries[position].picture.reset();
  const std::string id = std::move(entries[position].id);
  entries.erase(entries.begin() + static_cast<ptrdiff_t>(position));
  for (auto& [text, first] : firstPosition) {
    if (first > position) --first;
  }
  auto found = firstPosition.find(id);
  if (found != firstPosition.end() && found->second == position) {
    // The removed entry was the first with its ID: the next one with it, if any, takes over.
    firstPosition.erase(found);
    for (size_t i = position; i < entries.size(); ++i) {
      if (entries[i].id == id) {
        firstPosition.emplace(id, i);
        break;
      }
    }
  }
}

void CameraAccount::DestroyPictures() noexcept {
  for (PictureEntry& entry : entries) entry.picture.reset();
}

}  // namespace catalogue
