// The parts of host_os every system shares; host_os_native.h names what each system adds.
#include "host/os/host_os.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#include "host/os/host_os_native.h"
#include "host/os/run_folder_name.h"
#include "platform/private_directory.h"

namespace host {

size_t RemoveDeadRunFolders(const std::string& parent) {
  namespace fs = std::filesystem;
  size_t removed = 0;
  std::error_code code;
  for (fs::directory_iterator it(parent, code), end; !code && it != end; it.increment(code)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    if (!IsRunFolderName(name) || !it->is_directory(kind) || it->is_symlink(kind)) continue;
    if (os_native::RemoveRunFolderIfDead(it->path().string())) ++removed;
  }
  return removed;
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
