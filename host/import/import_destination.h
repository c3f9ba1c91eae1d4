// Whether a folder is a place to leave imported pictures in, once the camera's copies may be gone:
// not the card they come from, however it is reached, and not a folder that another user could
// empty.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "host/os/host_os.h"

namespace host {

// The folder on this machine that the camera serves as its card, when it is one.
class CardFolder {
public:
  explicit CardFolder(std::string folder);  // empty: the camera's card is no folder here

  const std::string& path() const { return folder_; }
  // Whether path is the card folder or inside it, through links or another mount of the card
  // alike. A path not made yet is judged by the nearest folder above it that exists.
  bool Holds(const std::string& path) const;
  // Whether the file is one of the card's own files, under whatever name it is reached.
  bool IsCardFile(const std::string& path) const;

private:
  std::string folder_;
  std::optional<FileIdentity> identity_;
  // The card's files, read once, when a file is first asked about.
  mutable std::optional<std::set<FileIdentity>> files_;
};

// Why no picture may be saved in folder (or, while it is not made, under the nearest existing
// folder above it), or empty when one may: the folder or one on the way to it from the root is on
// the card, or is one that others could empty (OthersCanEmptyFolder).
std::string DestinationProblem(const CardFolder& card, const std::string& folder);

}  // namespace host
