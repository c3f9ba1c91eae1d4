// File names for pictures: whatever a camera calls a picture, the name camhost writes under stays
// inside the output folder and is a plain, visible file name.
#pragma once

#include <string>
#include <vector>

namespace host {

// Separators, control characters and characters Windows refuses become "_"; leading dots become
// "_" (no hidden files, no "." or ".."); an empty name becomes "picture-<id>"; long names are cut,
// keeping the extension, to a length every common file system accepts.
std::string SafeFileName(const std::string& cameraName, const std::string& id);

// "IMG_0001.JPG" with id 42 and attempt 1 gives "IMG_0001-42.JPG", attempt 2 "IMG_0001-42-2.JPG".
std::string AlternativeName(const std::string& fileName, const std::string& id, int attempt);

struct NamedPicture {
  std::string id;
  std::string cameraName;
};

// One file name per picture, in list order: its safe name, or, when an earlier picture already
// took that name (ignoring letter case, for case-insensitive file systems), its first alternative.
std::vector<std::string> AssignFileNames(const std::vector<NamedPicture>& pictures);

}  // namespace host
