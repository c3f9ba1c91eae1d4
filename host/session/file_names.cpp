/*
 * Turns what a camera calls its pictures into names to write files under. SafeFileName replaces
 * refused characters and leading dots and shortens long names; AssignFileNames takes that result
 * for each picture and, while it is already in use, tries AlternativeName with a rising attempt
 * number. Nothing here looks at the disk, so names are distinct only within the list passed in.
 */
#include "host/session/file_names.h"

#include <cctype>
#include <cstring>
#include <unordered_set>

namespace host {
namespace {

// Room below the usual 255-byte limit for the "-<id>-<n>" of an alternative name.
constexpr size_t kMaxNameBytes = 200;
constexpr size_t kMaxExtensionBytes = 16;

bool IsRefused(unsigned char c) {
  return c < 0x20 || c == 0x7f || std::strchr("/\\:*?\"<>|", c) != nullptr;
}

// Gives the name's size when there is no extension, so that substr from it yields an empty one.
// The limit of 16 bytes includes the dot; a longer tail counts as part of the stem.
size_t ExtensionStart(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot > kMaxExtensionBytes) {
    return name.size();
  }
  return dot;
}

// Cuts at most to size bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t size) {
  if (text.size() <= size) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xc0) == 0x80) --size;
  return text.substr(0, size);
}

std::string FoldCase(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

std::string ReplaceRefused(const std::string& text) {
  std::string result;
  for (unsigned char c : text) result += IsRefused(c) ? '_' : static_cast<char>(c);
  return result;
}

}  // namespace

std::string SafeFileName(const std::string& cameraName, const std::string& id) {
  std::string name = ReplaceRefused(cameraName);
  for (char& c : name) {
    if (c != '.') break;
    c = '_';
  }
  if (name.empty()) name = "picture-" + ReplaceRefused(id);
  if (name.size() > kMaxNameBytes) {
    size_t dot = ExtensionStart(name);
    std::string extension = name.substr(dot);
    // The extension has at most 16 bytes, so at least 184 remain for the stem and the subtraction
    // cannot wrap.
    name = CutUtf8(name.substr(0, dot), kMaxNameBytes - extension.size()) + extension;
  }
  return name;
}

std::string AlternativeName(const std::string& fileName, const std::string& id, int attempt) {
  size_t dot = ExtensionStart(fileName);
  std::string suffix = "-" + ReplaceRefused(id);
  if (attempt > 1) suffix += "-" + std::to_string(attempt);
  return fileName.substr(0, dot) + suffix + fileName.substr(dot);
}

std::vector<std::string> AssignFileNames(const std::vector<NamedPicture>& pictures) {
  std::vector<std::string> names;
  std::unordered_set<std::string> taken;
  for (const NamedPicture& picture : pictures) {
    std::string name = SafeFileName(picture.cameraName, picture.id);
    for (int attempt = 1; taken.contains(FoldCase(name)); ++attempt) {
      // Built from the safe name again, not from the last attempt, so suffixes do not pile up:
      // with "A.JPG" taken, "a.jpg" with id 9 becomes "a-9.jpg", then "a-9-2.jpg".
      name = AlternativeName(SafeFileName(picture.cameraName, picture.id), picture.id, attempt);
    }
    taken.insert(FoldCase(name));
    names.push_back(name);
  }
  return names;
}

}  // namespace host
