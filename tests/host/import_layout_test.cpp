// The import layout's templates and the EXIF date text: which templates are refused, and where an
// accepted one puts a picture.
#include "host/import/import_layout.h"

#include <gtest/gtest.h>

#include "host/picture_date_fields.h"

namespace host {
namespace {

// The one-digit month and day make zero padding visible: {month} must give 05 and {day} 07. Only
// the date part shows in the layouts below, as no template here uses the time of day.
constexpr PictureDate kTaken{2024, 5, 7, 10, 11, 12, true};

TEST(ImportLayoutTest, TemplatesThatCouldLeaveTheFolderOrCannotBeReadAreRefused) {
  struct Refused {
    const char* layout;
    const char* why;  // part of the message
  };
  // Several templates break more than one rule, so the table also fixes which reason is given.
  // "../{name}" starts with a dot but must be told about "..", "/{name}" has an empty first part
  // but must be called absolute, and "{year}\..\{name}" must be refused for its backslash.
  const Refused cases[] = {
      {"", "it is empty"},
      {"/{name}", "absolute path"},
      {"/home/me/{name}", "absolute path"},
      {"../{name}", "\"..\" would lead out"},
      {"{year}/../../{name}", "\"..\" would lead out"},
      {"..", "\"..\" would lead out"},
      {"{year}//{name}", "empty part"},
      {"{year}/", "empty part"},
      {"./{name}", "may not start with a dot"},
      {".camhost-x/{name}", "may not start with a dot"},
      {"C:/{name}", "may not hold \":\""},
      {"C:{name}", "may not hold \":\""},
      {"\\\\server\\share\\{name}", "may not hold \"\\\""},
      {"{year}\\..\\{name}", "may not hold \"\\\""},
      {"{name}?", "may not hold \"?\""},
      {"{year}\t/{name}", "control character"},
      {"{yaer}/{name}", "unknown field {yaer}"},
      {"{}", "unknown field {}"},
      {"{name", "not closed"},
      {"name}", "closes nothing"},
  };
  for (const Refused& refused : cases) {
    SCOPED_TRACE(refused.layout);
    // A fresh string for each case, so a message left by the case before cannot satisfy the
    // checks.
    std::string error;
    EXPECT_FALSE(ImportLayout::Parse(refused.layout, error));
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: the message must open by quoting the template exactly as it was given.
    EXPECT_EQ(error.rfind("the layout \"" + std::string(refused.layout) + "\" is refused: ", 0), 0u)
        << error;
    EXPECT_NE(error.find(refused.why), std::string::npos) << error;
  }
}

TEST(ImportLayoutTest, EachFieldFillsInAndEachPartStaysOneName) {
  struct Placed {
    const char* layout;
    const char* fileName;
    const char* id;
    std::optional<PictureDate> date;
    const char* path;
  };
  // Values are made fit for one path part after they are filled in. The id "a/../b" becomes
  // "a_.._b", one folder instead of three steps, and ".." becomes "__". An {ext} alone would give
  // ".JPG", hidden, so it becomes "_JPG"; with no extension at all the part would be empty, and
  // "picture-7" stands in from the id. Without a date, the date folders fold into a single
  // "undated", as "{year}/{month}" shows. {stem} and {ext} part at the last dot: "a.b" and ".JPG".
  const Placed cases[] = {
      {ImportLayout::kFlat, "IMG_1.JPG", "7", kTaken, "IMG_1.JPG"},
      {ImportLayout::kByDate, "IMG_1.JPG", "7", kTaken, "2024/2024-05-07/IMG_1.JPG"},
      {ImportLayout::kByDate, "IMG_1.JPG", "7", std::nullopt, "undated/IMG_1.JPG"},
      {"{year}/{month}/{name}", "IMG_1.JPG", "7", kTaken, "2024/05/IMG_1.JPG"},
      {"{year}/{month}/{name}", "IMG_1.JPG", "7", std::nullopt, "undated/IMG_1.JPG"},
      {"{day}.{month}.{year} {stem}{ext}", "a.b.JPG", "7", kTaken, "07.05.2024 a.b.JPG"},
      {"{stem}-{id}{ext}", "IMG_1.JPG", "-42", std::nullopt, "IMG_1--42.JPG"},
      {"fixed/{ext}/{name}", "noext", "7", std::nullopt, "fixed/picture-7/noext"},
      {"{id}/{name}", "x.JPG", "a/../b", std::nullopt, "a_.._b/x.JPG"},
      {"{id}/{name}", "x.JPG", "..", std::nullopt, "__/x.JPG"},
      {"{ext}/{name}", "x.JPG", "7", std::nullopt, "_JPG/x.JPG"},
      // A year always has four digits, whatever gave the date.
      {ImportLayout::kByDate, "IMG_1.JPG", "7", PictureDate{999, 6, 15, 0, 0, 0, true},
       "0999/0999-06-15/IMG_1.JPG"},
  };
  for (const Placed& placed : cases) {
    SCOPED_TRACE(placed.layout);
    std::string error;
    std::optional<ImportLayout> layout = ImportLayout::Parse(placed.layout, error);
    ASSERT_TRUE(layout) << error;
    EXPECT_EQ(layout->PathFor({placed.fileName, placed.id, placed.date}), placed.path);
  }
  std::string error;
  // Both layouts were parsed in the table above, where a refusal would have ended the test, so the
  // results are used here without a check.
  EXPECT_TRUE(ImportLayout::Parse(ImportLayout::kByDate, error)->usesDate());
  EXPECT_FALSE(ImportLayout::Parse("{stem}-{id}{ext}", error)->usesDate());
}

TEST(ExifDateTest, OnlyTheFixedLayoutOfARealDateIsADate) {
  struct DateCase {
    // A std::string and not a plain pointer, because one case carries a NUL inside its counted
    // length of 20; built without that length, it would stop at 19 characters and repeat the first
    // case.
    std::string text;
    std::optional<PictureDate> date;
  };
  // The accepted years run from 1900 to 2099, with both ends tested from each side. The leap day
  // follows the full Gregorian rule: 2024 and 2000 have a 29 February, 2023 does not, and neither
  // does 1900, which divides by 100 but not by 400.
  const DateCase cases[] = {
      {"2024:05:07 10:11:12", PictureDate{2024, 5, 7, 10, 11, 12, false}},
      {std::string("2024:05:07 10:11:12\0", 20), PictureDate{2024, 5, 7, 10, 11, 12, false}},
      {"1999:12:31 23:59:59", PictureDate{1999, 12, 31, 23, 59, 59, false}},
      {"0000:00:00 00:00:00", std::nullopt},  // a camera whose clock was never set
      {"    :  :     :  :  ", std::nullopt},
      {"2024-05-07 10:11:12", std::nullopt},
      {"2024:13:07 10:11:12", std::nullopt},
      {"2024:05:32 10:11:12", std::nullopt},
      {"2024:05:07 24:00:00", std::nullopt},
      {"2024:05:07 10:11", std::nullopt},
      {"2024:05:07 10:11:12 extra", std::nullopt},
      {"2024:5:07 10:11:12", std::nullopt},
      // Dates no picture can have: a clock gone wrong, or a day the calendar lacks.
      {"9999:12:31 23:59:59", std::nullopt},
      {"0001:01:01 00:00:00", std::nullopt},
      {"0099:06:15 12:00:00", std::nullopt},
      {"1899:12:31 23:59:59", std::nullopt},
      {"2100:01:01 00:00:00", std::nullopt},
      {"2024:02:31 10:00:00", std::nullopt},
      {"2023:02:29 10:00:00", std::nullopt},
      {"1900:02:29 10:00:00", std::nullopt},
      {"2024:04:31 10:00:00", std::nullopt},
      {"2024:05:07 10:60:00", std::nullopt},
      {"2024:05:07 10:11:60", std::nullopt},
      {"1900:01:01 00:00:00", PictureDate{1900, 1, 1, 0, 0, 0, false}},
      {"2099:12:31 23:59:59", PictureDate{2099, 12, 31, 23, 59, 59, false}},
      {"2024:02:29 10:00:00", PictureDate{2024, 2, 29, 10, 0, 0, false}},
      {"2000:02:29 10:00:00", PictureDate{2000, 2, 29, 10, 0, 0, false}},
  };
  for (const DateCase& date : cases) {
    SCOPED_TRACE(date.text);
    const std::optional<PictureDate> parsed = ParseExifDate(date.text);
    // Ends the test on a mismatch, so once the parsed date is known to be there, the expected one
    // can be read below without a check.
    ASSERT_EQ(parsed.has_value(), date.date.has_value());
    if (!parsed) continue;
    camhost_test::ExpectSameDateAndTime(*parsed, *date.date);
  }
}

}  // namespace
}  // namespace host
