// Where an imported picture goes inside the output folder: a template of folders and a file name
// made of fixed text and the fields {year} {month} {day} {name} {stem} {ext} {id}, for instance
// "{year}/{year}-{month}-{day}/{name}" (--by-date) or "{name}" (the default, all in one folder).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/import/exif_date.h"

namespace host {

// What a picture gives the template.
struct LayoutFields {
  std::string fileName;  // the picture's safe, unique file name (see file_names.h)
  std::string id;        // the camera's identifier
  std::optional<PictureDate> date;
};

class ImportLayout {
public:
  static constexpr char kFlat[] = "{name}";
  static constexpr char kByDate[] = "{year}/{year}-{month}-{day}/{name}";
  // Where an undated picture goes when the template asks for a date.
  static constexpr char kUndatedFolder[] = "undated";

  // The layout, or nothing with error saying why the template is refused: a part that could
  // lead out of the output folder ("..", an absolute path, a drive), an empty part, a part
  // starting with a dot (camhost's own folders are hidden ones), characters no file name may
  // hold on Windows, an unknown field or a brace left open.
  static std::optional<ImportLayout> Parse(const std::string& text, std::string& error);
  static ImportLayout Flat();

  const std::string& text() const { return text_; }
  bool usesDate() const { return usesDate_; }
  // The picture's path relative to the output folder, with "/" between the parts. A template
  // that uses a date puts an undated picture under "undated/" with its file name.
  std::string PathFor(const LayoutFields& fields) const;

private:
  enum class Field { kText, kYear, kMonth, kDay, kName, kStem, kExt, kId };
  struct Piece {
    Field field;
    std::string text;  // kText only
  };
  using Part = std::vector<Piece>;

  ImportLayout(std::string text, std::vector<Part> parts, bool usesDate)
      : text_(std::move(text)), parts_(std::move(parts)), usesDate_(usesDate) {}

  std::string text_;
  std::vector<Part> parts_;  // folders, then the file name
  bool usesDate_;
};

}  // namespace host
