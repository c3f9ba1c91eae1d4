/*
 * Turns a layout text such as "{year}/{month}-{day}/{name}" into a relative path for each picture.
 * Parse checks the text once and cuts it at each "/" into parts, each a list of literal and field
 * pieces; PathFor then fills those pieces in from one picture's fields. Parse can judge only the
 * literal text, so PathFor cleans each finished part again, since field values come from the
 * picture.
 */
#include "host/import/import_layout.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "host/session/file_names.h"

namespace host {
namespace {

// "/" is not listed because Parse has already split on it.
constexpr char kRefusedCharacters[] = "\\:*?\"<>|";

// The width is a minimum filled with zeros: 7 at width 2 gives "07", while a longer number keeps
// all its digits.
std::string Digits(int value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", digits, value);
  return text;
}

}  // namespace

std::optional<ImportLayout> ImportLayout::Parse(const std::string& text, std::string& error) {
  static const std::pair<const char*, Field> kFields[] = {
      {"year", Field::kYear}, {"month", Field::kMonth}, {"day", Field::kDay},
      {"name", Field::kName}, {"stem", Field::kStem},   {"ext", Field::kExt},
      {"id", Field::kId}};
  // Every refusal leaves through here, so error is written only when Parse returns nothing.
  auto refuse = [&](const std::string& why) {
    error = "the layout \"" + text + "\" is refused: " + why;
    return std::nullopt;
  };
  if (text.empty()) return refuse("it is empty");
  if (text[0] == '/')
    return refuse("it is an absolute path; it must stay inside the output folder");
  std::vector<Part> parts;
  bool usesDate = false;
  size_t start = 0;
  // The loop ends at the part with no "/" after it, so a "/" at the end yields one more, empty
  // part, which is refused.
  for (;;) {
    const size_t slash = text.find('/', start);
    const std::string part =
        text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty()) return refuse("it has an empty part (\"//\" or a \"/\" at the end)");
    if (part == "..") return refuse("\"..\" would lead out of the output folder");
    if (part[0] == '.') return refuse("a part may not start with a dot (\"" + part + "\")");
    Part pieces;
    for (size_t at = 0; at < part.size();) {
      const char c = part[at];
      if (c == '{') {
        const size_t close = part.find('}', at);
        if (close == std::string::npos) return refuse("a \"{\" is not closed");
        const std::string name = part.substr(at + 1, close - at - 1);
        const auto* known = std::find_if(std::begin(kFields), std::end(kFields),
                                         [&](const auto& field) { return name == field.first; });
        if (known == std::end(kFields)) {
          return refuse("unknown field {" + name +
                        "}; the fields are {year} {month} {day} {name} {stem} {ext} {id}");
        }
        usesDate = usesDate || known->second == Field::kYear || known->second == Field::kMonth ||
                   known->second == Field::kDay;
        pieces.push_back({known->second, {}});
        at = close + 1;
        continue;
      }
      if (c == '}') return refuse("a \"}\" closes nothing");
      // Without the cast, bytes from 0x80 up, as in UTF-8 names, would be negative where char is
      // signed and be taken for control characters.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f ||
          std::string(kRefusedCharacters).find(c) != std::string::npos) {
        return refuse(
            std::string("a file name may not hold \"") +
            (static_cast<unsigned char>(c) < 0x20 ? "control character" : std::string(1, c)) +
            "\" (a drive or a Windows path would lead out of the output folder)");
      }
      // Neighbouring literal characters share one piece; a field ends it. "{month}-{day}" becomes
      // three pieces: month, "-", day.
      if (pieces.empty() || pieces.back().field != Field::kText)
        pieces.push_back({Field::kText, {}});
      pieces.back().text += c;
      ++at;
    }
    parts.push_back(std::move(pieces));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return ImportLayout(text, std::move(parts), usesDate);
}

ImportLayout ImportLayout::Flat() {
  std::string error;
  // Dereferenced unchecked, so kFlat must remain a layout that Parse accepts.
  return *Parse(kFlat, error);
}

std::string ImportLayout::PathFor(const LayoutFields& fields) const {
  // A picture without a date leaves the whole layout aside, not just its date fields. This return
  // also guards the fields.date dereferences below.
  if (usesDate_ && !fields.date) return std::string(kUndatedFolder) + "/" + fields.fileName;
  const std::filesystem::path name(fields.fileName);
  // The extension keeps its dot: "IMG_1.JPG" gives "IMG_1" and ".JPG", so "{stem}{ext}" rebuilds
  // the name. A name like ".JPG" is all stem.
  const std::string ext = name.has_stem() ? name.extension().string() : std::string();
  const std::string stem = fields.fileName.substr(0, fields.fileName.size() - ext.size());
  std::string path;
  for (size_t i = 0; i < parts_.size(); ++i) {
    std::string part;
    for (const Piece& piece : parts_[i]) {
      switch (piece.field) {
        case Field::kText:
          part += piece.text;
          break;
        case Field::kYear:
          part += Digits(fields.date->year, 4);
          break;
        case Field::kMonth:
          part += Digits(fields.date->month, 2);
          break;
        case Field::kDay:
          part += Digits(fields.date->day, 2);
          break;
        case Field::kName:
          part += fields.fileName;
          break;
        case Field::kStem:
          part += stem;
          break;
        case Field::kExt:
          part += ext;
          break;
        case Field::kId:
          part += fields.id;
          break;
      }
    }
    // Whatever the fields gave ("{ext}" of a name without one, an identifier with a "/"), each
    // part stays one plain, visible name inside the output folder.
    part = SafeFileName(part, fields.id);
    path += (i == 0 ? "" : "/") + part;
  }
  return path;
}

}  // namespace host
