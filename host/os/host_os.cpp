// The parts of host_os every system shares; host_os_native.h names what each system adds.
#include "host/os/host_os.h"

#include <atomic>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/os/host_os_native.h"
#include "platform/native_error.h"
#include "platform/private_directory.h"

namespace host {

RunFolder::RunFolder(std::string path, platform::Directory parent, platform::ProcessFolder folder)
    : path_(std::move(path)), parent_(std::move(parent)), folder_(std::move(folder)) {}

RunFolder::~RunFolder() {
  // Everything but the mark first, and the folder with the mark: on a FUSE file system a removed
  // file that is still open stays behind as a hidden file, and the folder with it.
  std::error_code ignored;
  std::vector<std::filesystem::path> entries;
  for (std::filesystem::directory_iterator it(path_, ignored), end; !ignored && it != end;
       it.increment(ignored)) {
    if (it->path().filename() != platform::kProcessFolderMarkName) entries.push_back(it->path());
  }
  for (const std::filesystem::path& entry : entries) std::filesystem::remove_all(entry, ignored);
  folder_.reset();
  std::filesystem::remove_all(path_, ignored);  // whatever came in meanwhile
}

std::string RunFolder::NewPath(const std::string& label) {
  return path_ + os_native::kPathSeparator + std::to_string(counter_++) + label;
}

std::unique_ptr<RunFolder> RunFolder::Create(const std::string& parent, std::string& error) {
  platform::Result<platform::Directory> opened = platform::OpenChosenDirectory(parent);
  int failure = 0;
  if (opened.ok()) {
    platform::Result<platform::ProcessFolder> made =
        platform::CreateProcessFolder(opened->get(), kRunFolderKind);
    if (made.ok()) {
      std::string path =
          parent + os_native::kPathSeparator + platform::ProcessFolderName(made->get());
      return std::unique_ptr<RunFolder>(
          new RunFolder(std::move(path), std::move(opened).value(), std::move(made).value()));
    }
    failure = made.error().nativeError;
  } else {
    failure = opened.error().nativeError;
  }
  error = failure != 0
              ? "cannot make a folder in " + parent + ": " + platform::NativeErrorMessage(failure)
              : "cannot make a folder of this run's own in " + parent;
  return nullptr;
}

size_t RemoveDeadRunFolders(const std::string& parent) {
  platform::Result<platform::Directory> opened = platform::OpenChosenDirectory(parent);
  if (!opened.ok()) return 0;
  return static_cast<size_t>(platform::RemoveDeadProcessFolders(opened->get(), kRunFolderKind));
}

bool KeepsFolderPrivate(const std::string& folder) {
  // The plug-in's own check, so that the answer is the one it gets. Only a refusal says no: any
  // other failure is the plug-in's to report.
  const platform::Result<platform::Directory, platform::DirectoryError> opened =
      platform::OpenPrivateDirectory(folder);
  return opened.ok() || !opened.error().refused;
}

namespace os_native {

std::string ProbeName(const char* kind) {
  static std::atomic<unsigned> counter{0};
  return std::string(".camhost-") + kind + "-" + ProcessTag() + "-" +
         std::to_string(counter.fetch_add(1));
}

}  // namespace os_native

}  // namespace host
