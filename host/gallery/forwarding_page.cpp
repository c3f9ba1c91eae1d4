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
  fs::create_directories(parent.parent_path(), code);
  platform::OpenDirectoryResult own = platform::OpenPrivateDirectory(parent.string());
  if (!own.directory) {
    error = parent.string() +
            (own.refused ? " is not a folder of this user's alone"
                         : " cannot be made: " + platform::NativeErrorMessage(own.nativeError));
    return nullptr;
  }
  RemoveDeadRunFolders(parent.string());
  std::unique_ptr<RunFolder> run = RunFolder::Create(parent.string(), error);
  if (!run) return nullptr;
  platform::OpenDirectoryResult folder = platform::OpenPrivateDirectory(run->path());
  if (!folder.directory) {
    error = "the folder " + run->path() + " cannot be opened";
    return nullptr;
  }
  constexpr char kName[] = "gallery.html";
  platform::CreateFileResult created =
      platform::CreateNewFileInDirectory(folder.directory.get(), kName);
  if (!created.file) {
    error =
        "cannot write in " + run->path() + ": " + platform::NativeErrorMessage(created.nativeError);
    return nullptr;
  }
  const std::string html =
      "<!doctype html>\n<meta charset=\"utf-8\">\n<meta name=\"referrer\" "
      "content=\"no-referrer\">\n<meta http-equiv=\"refresh\" content=\"0; url=" +
      address + "\">\n<title>camhost gallery</title>\n<a href=\"" + address +
      "\">camhost gallery</a>\n";
  const platform::Result<size_t> written =
      platform::WriteFile(created.file.get(), html.data(), html.size());
  const platform::Result<> closed = platform::CloseFile(std::move(created.file));
  if (!written.ok() || !closed.ok()) {
    error = "cannot write in " + run->path() + ": " +
            platform::NativeErrorMessage(written.ok() ? closed.nativeError : written.nativeError);
    return nullptr;
  }
  page = (fs::path(run->path()) / kName).string();
  return run;
}

}  // namespace host
