/*
 * Writes a small HTML file that redirects to the given address, and returns the folder holding it.
 * The steps go from the outside in: a private parent folder, a run folder inside it, then the
 * file, created through the opened folder's handle. Each failure returns null, and page is set
 * only once the file is written and closed.
 */
#include "host/gallery/forwarding_page.h"

#include <filesystem>

#include "platform/file.h"
#include "platform/native_error.h"
#include "platform/private_directory.h"

namespace host {

namespace fs = std::filesystem;

std::unique_ptr<RunFolder> WriteForwardingPage(const std::string& address, std::string& page,
                                               std::string& error) {
  const fs::path parent = fs::path(UserCacheFolder()) / "camhost";
  std::error_code code;
  // Makes only the cache folder above parent; the code is left unread because a failure here shows
  // when the private folder is opened next.
  fs::create_directories(parent.parent_path(), code);
  const platform::Result<platform::Directory, platform::DirectoryError> own =
      platform::OpenPrivateDirectory(parent.string());
  if (!own.ok()) {
    error = parent.string() +
            (own.error().refused
                 ? " is not a folder of this user's alone"
                 : " cannot be made: " + platform::NativeErrorMessage(own.error().nativeError));
    return nullptr;
  }
  RemoveDeadRunFolders(parent.string());
  std::unique_ptr<RunFolder> run = RunFolder::Create(parent.string(), error);
  if (!run) return nullptr;
  const platform::Result<platform::Directory, platform::DirectoryError> folder =
      platform::OpenPrivateDirectory(run->path());
  // From here on, returning null also destroys run, and its folder goes with it.
  if (!folder.ok()) {
    error = "the folder " + run->path() + " cannot be opened";
    return nullptr;
  }
  constexpr char kName[] = "gallery.html";
  platform::Result<platform::File, platform::CreateFileError> created =
      platform::CreateNewFileInDirectory(folder->get(), kName);
  if (!created.ok()) {
    error = "cannot write in " + run->path() + ": " +
            platform::NativeErrorMessage(created.error().nativeError);
    return nullptr;
  }
  const std::string html =
      "<!doctype html>\n<meta charset=\"utf-8\">\n<meta name=\"referrer\" "
      "content=\"no-referrer\">\n<meta http-equiv=\"refresh\" content=\"0; url=" +
      address + "\">\n<title>camhost gallery</title>\n<a href=\"" + address +
      "\">camhost gallery</a>\n";
  const platform::Result<size_t, platform::WriteError> written =
      platform::WriteFile(created->get(), html.data(), html.size());
  // Closed even after a failed write, and checked as well, since a close can report a late write
  // error; when both fail, the write's error is the one told.
  const platform::Result<> closed = platform::CloseFile(std::move(created).value());
  if (!written.ok() || !closed.ok()) {
    error = "cannot write in " + run->path() + ": " +
            platform::NativeErrorMessage(written.ok() ? closed.error().nativeError
                                                      : written.error().nativeError);
    return nullptr;
  }
  page = (fs::path(run->path()) / kName).string();
  return run;
}

}  // namespace host
