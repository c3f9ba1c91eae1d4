/*
 * Runs the commands that list, fetch thumbnails, delete and refresh, each over one camera session
 * of its own, and holds the helpers they share. A command gets its session from OpenCamera, which
 * reports a failure itself and sets the exit code to return, then works on the session's account.
 * Results go to standard output, complaints and the confirmation question to standard error, so
 * that a script can read the first alone. Thumbnails and deletions are tried up to kCameraAttempts
 * times, and a deletion is judged by a list read after it.
 */
#include "host/commands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>

#include "host/contact_sheet.h"
#include "host/picture_list.h"
#include "host/png_writer.h"
#include "host/thumbnail_image.h"

namespace host {
namespace {

constexpr char kContactSheetName[] = "contact-sheet.png";
constexpr char kBitmapExtension[] = ".bmp";

// Only a count of 1 takes the first form, so 0 gives "0 pictures". The forms may carry a verb, as
// in "picture is" and "pictures are".
std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Describe(const PictureEntry& picture) {
  return Printable(picture.name) + " (" + picture.id + ")";
}

// A thumbnail as RGB pixels and as .bmp bytes, or the reason there is none.
struct Thumbnail {
  // Unset after each early return of FetchThumbnail. RunThumbs goes by this, not by error, to tell
  // whether there is a thumbnail.
  std::optional<RgbImage> image;
  std::vector<uint8_t> bmp;
  std::string error;
};

// Takes null, for a position that no longer has an item, and reports it as an error like the
// others.
Thumbnail FetchThumbnail(AccountItem* item) {
  Thumbnail thumbnail;
  if (item == nullptr) {
    thumbnail.error = "no such picture";
    return thumbnail;
  }
  int word = 0;
  GlobalHandle handle = nullptr;
  for (int attempt = 0; handle == nullptr && attempt < kCameraAttempts; ++attempt) {
    handle = item->GetThumbnail(0, &word, 0, 0);
  }
  if (handle == nullptr) {
    thumbnail.error = "the camera gave no thumbnail";
    return thumbnail;
  }
  // A fixed block: its handle is its address, on Windows as here.
  const auto* block = static_cast<const uint8_t*>(handle);
  // The size comes first: a block that PackedDibSize refuses, with its reason in error, is never
  // decoded or copied.
  std::optional<size_t> size = PackedDibSize(block, thumbnail.error);
  if (!size) return thumbnail;
  thumbnail.image = DecodePackedDib(block);
  thumbnail.bmp = BmpFileBytes(block, *size);
  return thumbnail;
}

// Anything but the four answers below means no: a bare Enter, "Yes", or the end of input, so that
// a run with nobody to answer deletes nothing.
bool Confirm(const std::string& question) {
  std::cerr << question << " [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) {
    std::cerr << "\n";
    return false;
  }
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES";
}

}  // namespace

void Complain(const std::string& message) { std::cerr << "camhost: " << message << "\n"; }

std::string Printable(const std::string& text) {
  std::string shown = text;
  for (char& c : shown) {
    // Where char is signed, a byte such as 0xC3 would be negative and count as below 0x20; the
    // cast keeps the bytes of UTF-8 letters as they are. "a\nb" becomes "a?b", of the same length.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  return shown;
}

// Writes exitCode only on failure, so callers start it at kExitDone and return it as it is when
// they get no session.
std::unique_ptr<CameraSession> OpenCamera(const CameraChoice& choice, int& exitCode) {
  OpenFailure failure;
  std::unique_ptr<CameraSession> session = CameraSession::Open(choice, failure);
  if (!session) {
    Complain(failure.message);
    exitCode = failure.usage ? kExitUsage : kExitFailed;
  }
  return session;
}

bool PrepareOutputFolder(const std::string& folder) {
  std::error_code code;
  std::filesystem::create_directories(folder, code);
  // A folder already there is no error to create_directories. The test stops at a set code, so
  // is_directory cannot overwrite the reason; with code clear, the name belongs to something that
  // is no folder.
  if (code || !std::filesystem::is_directory(folder, code)) {
    Complain("cannot make the output folder " + folder +
             (code ? ": " + code.message() : ": something else has that name"));
    return false;
  }
  std::string error;
  if (!CheckFolderWritable(folder, error)) {
    Complain(error);
    return false;
  }
  return true;
}

int RunList(const CameraChoice& choice, bool json) {
  int exitCode = kExitDone;
  std::unique_ptr<CameraSession> session = OpenCamera(choice, exitCode);
  if (!session) return exitCode;
  const std::vector<PictureEntry> pictures = ReadPictures(session->account());
  if (json) {
    nlohmann::json list = nlohmann::json::array();
    for (const PictureEntry& picture : pictures) {
      list.push_back({{"position", picture.position},
                      {"id", picture.id},
                      {"name", picture.name},
                      {"file", picture.fileName}});
    }
    // Names are bytes from the camera; anything that is not UTF-8 is shown as U+FFFD.
    std::cout << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    // Returning here keeps the text lines out of the JSON; an empty card gives just an empty
    // array.
    return kExitDone;
  }
  std::printf("%4s  %-11s  %s\n", "#", "id", "name");
  for (const PictureEntry& picture : pictures) {
    std::printf("%4d  %-11s  %s\n", picture.position, picture.id.c_str(),
                Printable(picture.name).c_str());
  }
  std::printf("%s on the %s\n", Plural(pictures.size(), "picture", "pictures").c_str(),
              session->description().c_str());
  if (pictures.empty() && !session->sampleCard().empty()) {
    std::printf("(remove %s to have the sample card made again)\n", session->sampleCard().c_str());
  }
  return kExitDone;
}

// The folder is prepared before the camera is opened, so one that cannot be used is reported at
// once. A missing thumbnail does not stop the run: the sheet is still made, but the exit code is
// kExitFailed.
int RunThumbs(const CameraChoice& choice, const std::string& outFolder, int columns) {
  if (!PrepareOutputFolder(outFolder)) return kExitFailed;
  int exitCode = kExitDone;
  std::unique_ptr<CameraSession> session = OpenCamera(choice, exitCode);
  if (!session) return exitCode;
  Account& account = session->account();
  const std::vector<PictureEntry> pictures = ReadPictures(account);

  std::vector<SheetPicture> sheet;
  size_t written = 0;
  size_t failed = 0;
  InstallInterruptHandler();
  for (const PictureEntry& picture : pictures) {
    if (InterruptRequested()) {
      Complain("interrupted: " + Plural(written, "thumbnail", "thumbnails") + " in " + outFolder +
               ", no contact sheet");
      return kExitFailed;
    }
    // Positions count from 1 and GetItemAt from 0, so picture 1 is item 0.
    Thumbnail thumbnail = FetchThumbnail(account.GetItemAt(picture.position - 1));
    std::string error = thumbnail.error;
    // The file is written only when there is an image, so error holds the reason of whichever step
    // failed.
    if (thumbnail.image &&
        WriteFileAtomically(outFolder, picture.fileName + kBitmapExtension, thumbnail.bmp, error)) {
      ++written;
    } else {
      Complain("no thumbnail for " + Describe(picture) + ": " + error);
      ++failed;
    }
    // Added after a failure too, so the sheet has an entry for each picture: one without an image
    // where the fetch failed, one with its image where only the .bmp could not be written. The
    // move comes last, as the test above reads the image.
    sheet.push_back({picture.name, std::move(thumbnail.image)});
  }

  std::string title = Plural(pictures.size(), "picture", "pictures");
  if (failed > 0) title += ", " + std::to_string(failed) + " without thumbnail";
  // Zero or less leaves the number of columns to DefaultColumns.
  const int gridColumns = columns > 0 ? columns : DefaultColumns(sheet.size());
  std::string error;
  std::vector<uint8_t> png = EncodePng(ComposeContactSheet(sheet, title, gridColumns), error);
  // Empty bytes mean that encoding failed; the write is then not tried and error keeps the
  // encoder's reason.
  if (png.empty() || !WriteFileAtomically(outFolder, kContactSheetName, png, error)) {
    Complain("cannot write the contact sheet: " + error);
    return kExitFailed;
  }
  std::printf("%s in %s\n", Plural(written, "thumbnail", "thumbnails").c_str(), outFolder.c_str());
  std::printf("contact sheet: %s\n",
              (std::filesystem::path(outFolder) / kContactSheetName).string().c_str());
  return failed == 0 ? kExitDone : kExitFailed;
}

int RunDelete(const CameraChoice& choice, const std::vector<std::string>& ids) {
  int exitCode = kExitDone;
  std::unique_ptr<CameraSession> session = OpenCamera(choice, exitCode);
  if (!session) return exitCode;
  Account& account = session->account();
  std::vector<PictureEntry> requested;
  std::set<std::string> seen;
  for (const PictureEntry& picture : ReadPictures(account)) {
    for (const std::string& id : ids) {
      // insert runs only on a match, so seen ends as the identifiers found, which the next loop
      // relies on. With A and B on the camera and B, A, B asked for, requested is A, B: the
      // camera's order, each once.
      if (id == picture.id && seen.insert(id).second) requested.push_back(picture);
    }
  }
  for (const std::string& id : ids) {
    if (!seen.contains(id)) {
      Complain("no picture with identifier " + Printable(id));
      // An unknown identifier spoils the exit code but does not keep the others from being
      // deleted.
      exitCode = kExitFailed;
    }
  }
  // A deletion reports nothing back: only a fresh list shows what is gone.
  std::vector<PictureEntry> left = requested;
  // Each round asks only for what the last list still showed: if one of three pictures stays, the
  // second round deletes that one. With nothing requested, the camera is asked for no deletion.
  for (int attempt = 0; !left.empty() && attempt < kCameraAttempts; ++attempt) {
    for (const PictureEntry& picture : left) account.DeleteItem(picture.id.c_str());
    if (!RefreshList(account)) {
      Complain("deleted, but the list cannot be read again to check it");
      return kExitFailed;
    }
    std::erase_if(left, [&](const PictureEntry& picture) {
      return account.FindItem(picture.id.c_str()) == nullptr;
    });
  }
  size_t deleted = 0;
  for (const PictureEntry& picture : requested) {
    const bool stayed = std::any_of(left.begin(), left.end(),
                                    [&](const PictureEntry& p) { return p.id == picture.id; });
    if (stayed) {
      Complain("still on the camera: " + Describe(picture));
      exitCode = kExitFailed;
    } else {
      std::printf("deleted %s\n", Describe(picture).c_str());
      ++deleted;
    }
  }
  std::printf("%s deleted\n", Plural(deleted, "picture", "pictures").c_str());
  return exitCode;
}

// confirmed skips the question. An empty camera counts as success and is never asked about; a
// refusal returns kExitFailed, so that a script can tell that nothing was deleted.
int RunDeleteAll(const CameraChoice& choice, bool confirmed) {
  int exitCode = kExitDone;
  std::unique_ptr<CameraSession> session = OpenCamera(choice, exitCode);
  if (!session) return exitCode;
  Account& account = session->account();
  const int count = account.GetItemCount();
  if (count == 0) {
    std::printf("no pictures on the %s\n", session->description().c_str());
    return kExitDone;
  }
  if (!confirmed && !Confirm("Delete all " + Plural(count, "picture", "pictures") + " on the " +
                             session->description() + "?")) {
    Complain("nothing deleted");
    return kExitFailed;
  }
  int left = count;
  for (int attempt = 0; left > 0 && attempt < kCameraAttempts; ++attempt) {
    account.DeleteAllItems();
    if (!RefreshList(account)) {
      Complain("deleted, but the list cannot be read again to check it");
      return kExitFailed;
    }
    // Counts whatever the new list holds, so a picture that was not in the first count keeps the
    // loop going as well.
    left = account.GetItemCount();
  }
  if (left > 0) {
    Complain(Plural(left, "picture is", "pictures are") + " still on the camera");
    return kExitFailed;
  }
  // count was taken before the first deletion, so it is the number the user was asked about.
  std::printf("deleted all %s\n", Plural(count, "picture", "pictures").c_str());
  return kExitDone;
}

int RunRefresh(const CameraChoice& choice) {
  int exitCode = kExitDone;
  std::unique_ptr<CameraSession> session = OpenCamera(choice, exitCode);
  if (!session) return exitCode;
  if (!RefreshList(session->account())) {
    Complain("the list cannot be read again from the " + session->description());
    return kExitFailed;
  }
  std::printf("%s on the %s\n",
              Plural(session->account().GetItemCount(), "picture", "pictures").c_str(),
              session->description().c_str());
  return kExitDone;
}

}  // namespace host
