#include "host/cli/commands.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>

#include "host/session/held_bytes.h"
#include "host/session/picture_list.h"
#include "host/session/plugin_thumbnail.h"
#include "host/session/progress.h"
#include "host/session/thumbnail_image.h"
#include "host/sheets/contact_sheet.h"
#include "host/sheets/png_writer.h"
#include "platform/temp_directory.h"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr char kBitmapExtension[] = ".bmp";
// Contact sheets come in pages of this many pictures, so that memory stays the same whatever the
// card's size, and each page is a picture a viewer opens at once.
constexpr size_t kSheetPictures = 100;
// About 51 MB of the plug-in's thumbnail bitmaps before the list is read again to let them go: a
// multiple of the page, so a refresh always falls between pages, and within what camhost lets the
// plug-in hold.
constexpr size_t kThumbnailsHeldBeforeRefresh = 20 * kSheetPictures;
static_assert(kThumbnailsHeldBeforeRefresh * kThumbnailBytes <= kHeldBytesBeforeRefresh);

// What keeps a real camera from answering, most often: a cable, a switch, the USB mode, and a
// desktop that took the camera first (its volume monitor claims PTP cameras as they appear).
constexpr char kNoCameraAdvice[] =
    "no camera found. Check:\n"
    "  - the cable, and that the camera is switched on;\n"
    "  - that the camera's USB mode is PTP (on some cameras \"PC connection\" or \"MTP/PTP\");\n"
    "  - that no other program holds it. A desktop's camera volume monitor takes PTP cameras\n"
    "    first (GNOME's gvfs-gphoto2-volume-monitor, KDE's kamera/solid): unmount the camera in\n"
    "    the file manager or with `gio mount -s gphoto2`, or stop the monitor with\n"
    "    `systemctl --user stop gvfs-gphoto2-volume-monitor`.";

std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Describe(const PictureEntry& picture) {
  return Printable(picture.name) + " (" + picture.id + ")";
}

std::string SheetName(size_t page) {
  char name[48];
  std::snprintf(name, sizeof name, "contact-sheet-%03zu.png", page);
  return name;
}

// A thumbnail as RGB pixels and as .bmp bytes, or the reason there is none.
struct Thumbnail {
  std::optional<RgbImage> image;
  std::vector<uint8_t> bmp;
  std::string error;
};

Thumbnail FetchThumbnail(AccountItem* item) {
  Thumbnail thumbnail;
  if (item == nullptr) {
    thumbnail.error = "no such picture";
    return thumbnail;
  }
  const PluginThumbnail plugin = ReadThumbnail(*item);
  if (plugin.block == nullptr) {
    thumbnail.error = plugin.error;
    return thumbnail;
  }
  thumbnail.image = DecodePackedDib(plugin.block);
  thumbnail.bmp = BmpFileBytes(plugin.block, plugin.size);
  return thumbnail;
}

// One page of the contact sheet and the bitmaps written for it, which are flushed with it.
struct SheetPage {
  size_t number = 0;
  std::string title;
  std::vector<SheetPicture> pictures;
  std::vector<std::string> bitmaps;
};

// Composes, encodes and writes the pages on a thread of its own while the main thread fetches
// the next thumbnails (camera calls stay on the main thread). One page waits at most, so memory
// stays flat however fast the camera is.
class SheetWriter {
public:
  SheetWriter(std::string folder, RunFolder& run, int columns)
      : folder_(std::move(folder)), run_(run), columns_(columns), thread_([this] { Run(); }) {}
  ~SheetWriter() { Finish(); }
  SheetWriter(const SheetWriter&) = delete;
  SheetWriter& operator=(const SheetWriter&) = delete;

  void Add(SheetPage page) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !waiting_; });
    waiting_ = std::move(page);
    changed_.notify_all();
  }

  // Waits for every page; the first error, or empty.
  std::string Finish() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return error_;
  }
  size_t written() const { return written_; }

private:
  void Run() {
    for (;;) {
      SheetPage page;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return waiting_ || closing_; });
        if (!waiting_) return;
        page = std::move(*waiting_);
        waiting_.reset();
      }
      changed_.notify_all();
      std::string error;
      std::vector<uint8_t> png =
          EncodePng(ComposeContactSheet(page.pictures, page.title, columns_), error);
      const std::string name = SheetName(page.number);
      // One flush for the page and its bitmaps, which went to disk unflushed.
      page.bitmaps.push_back((fs::path(folder_) / name).string());
      const bool ok = !png.empty() &&
                      WriteFileAtomically(run_.NewPath(".tmp"), (fs::path(folder_) / name).string(),
                                          png, false, error) &&
                      FlushFiles(folder_, page.bitmaps, error) &&
                      FlushFolderEntries(folder_, error);
      std::lock_guard lock(mutex_);
      if (ok) {
        ++written_;
      } else if (error_.empty()) {
        error_ = "cannot write " + name + ": " + error;
      }
    }
  }

  const std::string folder_;
  RunFolder& run_;
  const int columns_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<SheetPage> waiting_;
  bool closing_ = false;
  std::string error_;
  size_t written_ = 0;
  std::thread thread_;  // last: it starts once the rest is set
};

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

std::unique_ptr<CameraSession> OpenCamera(const CameraChoice& choice, int& exitCode) {
  OpenFailure failure;
  std::unique_ptr<CameraSession> session = CameraSession::Open(choice, failure);
  if (!session) {
    Complain(failure.noRealCamera ? kNoCameraAdvice : failure.message);
    exitCode = failure.usage ? kExitUsage : kExitFailed;
  }
  return session;
}

std::unique_ptr<CameraSession> WaitForCamera(const CameraChoice& choice, int& exitCode) {
  bool said = false;
  for (;;) {
    OpenFailure failure;
    std::unique_ptr<CameraSession> session = CameraSession::Open(choice, failure);
    if (session) return session;
    if (!failure.noCamera) {
      Complain(failure.message);
      exitCode = failure.usage ? kExitUsage : kExitFailed;
      return nullptr;
    }
    if (!said) {
      Complain(kWaitingForCamera);
      said = true;
    }
    // Ctrl+C is looked at often, so that it ends the wait at once.
    constexpr auto kStep = std::chrono::milliseconds(50);
    for (auto waited = kStep * 0; waited < kCameraPollInterval; waited += kStep) {
      if (InterruptRequested()) {
        exitCode = kExitDone;
        return nullptr;
      }
      std::this_thread::sleep_for(kStep);
    }
  }
}

bool PrepareOutputFolder(const std::string& folder) {
  std::error_code code;
  std::filesystem::create_directories(folder, code);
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

std::unique_ptr<RunFolder> PrepareRunFolder(const std::string& folder) {
  RemoveDeadRunFolders(folder);
  std::string error;
  std::unique_ptr<RunFolder> run = RunFolder::Create(folder, error);
  if (!run) {
    Complain("the temporary folder cannot be made: " + error);
    return nullptr;
  }
  if (!CheckFolderWritable(run->path(), error)) {
    Complain("the temporary folder " + run->path() + " cannot be used: " + error);
    return nullptr;
  }
  return run;
}

bool PrepareDownloadFolder(const RunFolder& run, std::unique_ptr<RunFolder>& downloads) {
  downloads.reset();
  if (KeepsFolderPrivate(run.path())) return true;
  downloads = PrepareRunFolder(platform::UserTempDirectory());
  return downloads != nullptr;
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
                      {"file", picture.fileName},
                      {"camera", session->cameraName()}});
    }
    // Names are bytes from the camera; anything that is not UTF-8 is shown as U+FFFD.
    std::cout << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return kExitDone;
  }
  std::printf("%4s  %-11s  %s\n", "#", "id", "name");
  for (const PictureEntry& picture : pictures) {
    std::printf("%4d  %-11s  %s\n", picture.position, picture.id.c_str(),
                Printable(picture.name).c_str());
  }
  std::printf("%s on %s\n", Plural(pictures.size(), "picture", "pictures").c_str(),
              session->description().c_str());
  if (pictures.empty() && !session->sampleCard().empty()) {
    std::printf("(remove %s to have the sample card made again)\n", session->sampleCard().c_str());
  }
  return kExitDone;
}

int RunThumbs(const CameraChoice& choice, const std::string& outFolder, int columns) {
  if (!PrepareOutputFolder(outFolder)) return kExitFailed;
  InstallInterruptHandler();
  std::unique_ptr<RunFolder> run = PrepareRunFolder(outFolder);
  if (!run) return kExitFailed;
  int exitCode = kExitDone;
  std::unique_ptr<CameraSession> session = OpenCamera(choice, exitCode);
  if (!session) return exitCode;
  Account& account = session->account();
  const std::vector<PictureEntry> pictures = ReadPictures(account);

  const size_t total = pictures.size();
  const size_t pages = std::max<size_t>(1, (total + kSheetPictures - 1) / kSheetPictures);
  // Every page the same grid: the one a full page (or the whole card, when smaller) gets.
  const int gridColumns = columns > 0 ? columns : DefaultColumns(std::min(total, kSheetPictures));
  SheetWriter writer(outFolder, *run, gridColumns);
  SheetPage page;
  page.number = 1;
  size_t pageFailed = 0;
  size_t written = 0;
  size_t failed = 0;
  std::string stop;  // why the job ends early
  ProgressLine progress;
  auto sendPage = [&](size_t end) {
    const size_t first = (page.number - 1) * kSheetPictures + 1;
    page.title = pages == 1 ? Plural(total, "picture", "pictures")
                            : "pictures " + std::to_string(first) + "-" + std::to_string(end) +
                                  " of " + std::to_string(total);
    if (pageFailed > 0) page.title += ", " + std::to_string(pageFailed) + " without thumbnail";
    writer.Add(std::move(page));
    page = SheetPage{};
    pageFailed = 0;
  };
  size_t index = 0;
  for (; index < total; ++index) {
    const PictureEntry& picture = pictures[index];
    if (InterruptRequested()) {
      stop = "interrupted";
      break;
    }
    progress.ShowCount(index + 1, total, Printable(picture.name));
    Thumbnail thumbnail;
    {
      CameraTurn turn = session->TakeTurn();
      if (!turn) {
        stop = turn.error();
        break;
      }
      // By identifier, since the list is read again between pages, and only while it names the
      // same picture.
      thumbnail = FetchThumbnail(StillOnCamera(account, picture));
    }
    std::string error = thumbnail.error;
    const std::string bitmap =
        (fs::path(outFolder) / (picture.fileName + kBitmapExtension)).string();
    if (thumbnail.image &&
        WriteFileAtomically(run->NewPath(".tmp"), bitmap, thumbnail.bmp, false, error)) {
      ++written;
      page.bitmaps.push_back(bitmap);
    } else {
      progress.Clear();
      Complain("no thumbnail for " + Describe(picture) + ": " + error);
      ++failed;
      ++pageFailed;
    }
    page.pictures.push_back({picture.name, std::move(thumbnail.image)});
    if (page.pictures.size() == kSheetPictures) {
      const size_t next = page.number + 1;
      sendPage(index + 1);
      page.number = next;
      // The plug-in keeps each picture's thumbnail until the list is read again: read it again
      // every so many pictures, so that memory stays flat without a list read per page.
      std::string refreshError;
      if ((index + 1) % kThumbnailsHeldBeforeRefresh == 0 && index + 1 < total &&
          !session->Refresh(refreshError)) {
        stop = refreshError;
        ++index;
        break;
      }
    }
  }
  progress.Clear();
  // What was fetched before a stop still gets its page.
  if (!page.pictures.empty() || (index == total && total == 0)) sendPage(index);
  const std::string writeError = writer.Finish();
  const size_t sheets = writer.written();

  const std::string first = (fs::path(outFolder) / SheetName(1)).string();
  if (!writeError.empty()) {
    Complain(writeError);
  } else if (stop.empty()) {
    // Pages of an earlier, larger card would pass for this one's.
    for (size_t stale = sheets + 1;; ++stale) {
      std::error_code code;
      if (!fs::remove(fs::path(outFolder) / SheetName(stale), code)) break;
    }
  }
  if (!stop.empty()) {
    Complain(stop + ": " + Plural(written, "thumbnail", "thumbnails") + " and " +
             Plural(sheets, "contact sheet", "contact sheets") + " in " + outFolder);
    return kExitFailed;
  }
  std::printf("%s in %s\n", Plural(written, "thumbnail", "thumbnails").c_str(), outFolder.c_str());
  if (sheets == 1) {
    std::printf("contact sheet: %s\n", first.c_str());
  } else if (sheets > 1) {
    std::printf("contact sheets: %s to %s (%zu pages)\n", first.c_str(), SheetName(sheets).c_str(),
                sheets);
  }
  return failed == 0 && writeError.empty() ? kExitDone : kExitFailed;
}

int RunDelete(const CameraChoice& choice, const std::vector<std::string>& ids) {
  int exitCode = kExitDone;
  std::unique_ptr<CameraSession> session = OpenCamera(choice, exitCode);
  if (!session) return exitCode;
  Account& account = session->account();
  std::vector<PictureEntry> requested;
  std::set<std::string> wanted(ids.begin(), ids.end());
  std::set<std::string> seen;
  for (const PictureEntry& picture : ReadPictures(account)) {
    if (wanted.contains(picture.id) && seen.insert(picture.id).second) {
      requested.push_back(picture);
    }
  }
  for (const std::string& id : ids) {
    if (!seen.contains(id)) {
      Complain("no picture with identifier " + Printable(id));
      exitCode = kExitFailed;
    }
  }
  // Whether the identifier still names this very picture: after a deletion, a camera may give
  // the identifier to another one.
  auto stillThere = [&](const PictureEntry& picture) {
    return StillOnCamera(account, picture) != nullptr;
  };
  InstallInterruptHandler();
  ProgressLine progress;
  std::string stop;
  size_t asked = 0;
  for (const PictureEntry& picture : requested) {
    if (InterruptRequested()) {
      stop = "interrupted";
      break;
    }
    if (requested.size() > 1)
      progress.ShowCount(asked + 1, requested.size(), Printable(picture.name));
    CameraTurn turn = session->TakeTurn();
    if (!turn) {
      stop = turn.error();
      break;
    }
    if (stillThere(picture)) account.DeleteItem(picture.id.c_str());
    ++asked;
  }
  progress.Clear();
  // A deletion reports nothing back: only a fresh list shows what is gone. Never a second try:
  // the identifier may name another picture by now.
  std::string error;
  bool checked = false;
  {
    Ticker ticker("reading the camera's list");
    checked = session->Refresh(error);
  }
  if (!checked) {
    Complain("deleted, but the list cannot be read again to check it: " + error);
    return kExitFailed;
  }
  size_t deleted = 0;
  for (size_t i = 0; i < requested.size(); ++i) {
    const PictureEntry& picture = requested[i];
    if (i >= asked) {
      Complain("not deleted: " + Describe(picture));
      exitCode = kExitFailed;
    } else if (stillThere(picture)) {
      Complain("still on the camera: " + Describe(picture));
      exitCode = kExitFailed;
    } else {
      std::printf("deleted %s\n", Describe(picture).c_str());
      ++deleted;
    }
  }
  if (!stop.empty()) Complain(stop);
  std::printf("%s deleted\n", Plural(deleted, "picture", "pictures").c_str());
  return stop.empty() ? exitCode : kExitFailed;
}

int RunDeleteAll(const CameraChoice& choice, bool confirmed) {
  int exitCode = kExitDone;
  std::unique_ptr<CameraSession> session = OpenCamera(choice, exitCode);
  if (!session) return exitCode;
  Account& account = session->account();
  const int count = account.GetItemCount();
  if (count == 0) {
    std::printf("no pictures on %s\n", session->description().c_str());
    return kExitDone;
  }
  if (!confirmed && !Confirm("Delete all " + Plural(count, "picture", "pictures") + " on " +
                             session->description() + "?")) {
    Complain("nothing deleted");
    return kExitFailed;
  }
  std::string error;
  {
    Ticker ticker("deleting " + Plural(count, "picture", "pictures"));
    CameraTurn turn = session->TakeTurn();
    if (!turn) {
      Complain(turn.error() + "; nothing deleted");
      return kExitFailed;
    }
    account.DeleteAllItems();
    // Checked once: a second "delete all" would take pictures that came after the first.
    if (!session->Refresh(error)) {
      Complain("deleted, but the list cannot be read again to check it: " + error);
      return kExitFailed;
    }
  }
  const int left = account.GetItemCount();
  if (left > 0) {
    Complain(Plural(left, "picture is", "pictures are") + " still on the camera");
    return kExitFailed;
  }
  std::printf("deleted all %s\n", Plural(count, "picture", "pictures").c_str());
  return kExitDone;
}

int RunRefresh(const CameraChoice& choice) {
  int exitCode = kExitDone;
  std::unique_ptr<CameraSession> session = OpenCamera(choice, exitCode);
  if (!session) return exitCode;
  std::string error;
  bool read = false;
  {
    Ticker ticker("reading the camera's list");
    read = session->Refresh(error);
  }
  if (!read) {
    Complain(error);
    return kExitFailed;
  }
  std::printf("%s on %s\n",
              Plural(session->account().GetItemCount(), "picture", "pictures").c_str(),
              session->description().c_str());
  return kExitDone;
}

}  // namespace host
