/*
 * Copies the account's list into plain entries that stay readable after the plug-in's items
 * change, and finds an entry's item again later. ReadPictures collects identifiers and names
 * first, then has file names assigned for the whole list; StillOnCamera checks a stored entry
 * against the account before its item is used.
 */
#include "host/session/picture_list.h"

#include "host/session/file_names.h"

namespace host {

std::string Printable(const std::string& text) {
  std::string shown = text;
  for (char& c : shown) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  return shown;
}

std::vector<PictureEntry> ReadPictures(Account& account) {
  std::vector<PictureEntry> pictures;
  const int count = account.GetItemCount();
  for (int index = 0; index < count; ++index) {
    PictureEntry entry;
    entry.position = index + 1;
    entry.id = ReadHostText(
        [&](char* buffer, int size) { return account.GetItemId(buffer, size, index); });
    // A listed picture without an item (the plug-in could not make one) still has its identifier.
    if (AccountItem* item = account.GetItemAt(index)) {
      // Without an item the name stays empty, and the file name then comes from the identifier, as
      // "picture-<id>".
      entry.name =
          ReadHostText([&](char* buffer, int size) { return item->GetName(buffer, size); });
    }
    pictures.push_back(std::move(entry));
  }
  std::vector<NamedPicture> named;
  for (const PictureEntry& entry : pictures) named.push_back({entry.id, entry.name});
  std::vector<std::string> fileNames = AssignFileNames(named);
  for (size_t i = 0; i < pictures.size(); ++i) pictures[i].fileName = fileNames[i];
  return pictures;
}

AccountItem* StillOnCamera(Account& account, const PictureEntry& picture) {
  AccountItem* item = account.FindItem(picture.id.c_str());
  // The identifier alone proves nothing, so the name the item has now must equal the one stored
  // when the list was read.
  if (item == nullptr || ReadHostText([&](char* buffer, int size) {
                           return item->GetName(buffer, size);
                         }) != picture.name)
    return nullptr;
  return item;
}

}  // namespace host
