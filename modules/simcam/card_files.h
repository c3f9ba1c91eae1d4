// Reading a card folder without trusting what is on it. Only regular files and real folders count:
// a symbolic link (to a file or a folder), a FIFO, a device or a socket is neither listed nor
// opened, so that a link on the card cannot hand out another file's bytes and a FIFO never blocks.
// Paths below the card folder are relative, '/' between their parts; every part is opened without
// following links, so a folder swapped for a link after the listing leads nowhere.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/simcam/card.h"

namespace simcam {

struct FolderContents {
  std::vector<std::string> files;    // regular files
  std::vector<std::string> folders;  // folders that are not links
};

// What changes when a file is added to, removed from or renamed in a folder: its modification and
// change times and its identity. Equal stamps mean nothing changed, down to the file system's
// clock tick.
struct FolderStamp {
  int64_t values[5] = {0, 0, 0, 0, 0};
  bool operator==(const FolderStamp&) const = default;
};

// The folder `relative` below the card folder `root` ("" for the card folder itself, which may
// be a link the user named); null when it cannot be read or is not a real folder.
std::optional<FolderContents> ReadCardFolder(const std::string& root, const std::string& relative);
std::optional<FolderStamp> StampCardFolder(const std::string& root, const std::string& relative);

// The regular file at `relative`, read piece by piece; null when it is missing or is anything but
// a regular file.
std::unique_ptr<ByteStream> OpenCardFile(const std::string& root, const std::string& relative);

// Removes the file at `relative` (never what a link there points to); false when it was not there.
bool RemoveCardFile(const std::string& root, const std::string& relative);

}  // namespace simcam
