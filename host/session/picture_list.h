// The camera's pictures as the account lists them, with the file name each one is saved under.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "account.h"

namespace host {

struct PictureEntry {
  int position = 0;  // 1 for the first picture
  std::string id;
  std::string name;      // as the camera calls it
  std::string fileName;  // safe and unique within the list
};

std::vector<PictureEntry> ReadPictures(Account& account);

// A camera's name shown on a terminal or a page: control characters as "?".
std::string Printable(const std::string& text);

// The listed picture's item while its identifier still names that very picture, else null: once
// the list is read again or a picture deleted, a camera may give the identifier to another one.
AccountItem* StillOnCamera(Account& account, const PictureEntry& picture);

// Reads a text that the plug-in copies into a buffer and cuts to its size: again with a larger
// buffer while it fills the buffer.
template <typename Read>
std::string ReadHostText(Read read) {
  constexpr int kFirstSize = 256;
  constexpr int kLargestSize = 1 << 20;
  for (int size = kFirstSize;; size *= 4) {
    std::vector<char> buffer(static_cast<size_t>(size), 0);
    read(buffer.data(), size);
    size_t length = strnlen(buffer.data(), buffer.size());
    if (length + 1 < buffer.size() || size >= kLargestSize)
      return std::string(buffer.data(), length);
  }
}

}  // namespace host
