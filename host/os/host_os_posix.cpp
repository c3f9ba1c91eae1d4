#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/os/host_os.h"
#include "host/os/host_os_native.h"
#include "platform/named_mutex_posix.h"
#include "platform/owned_descriptor_posix.h"

extern char** environ;

namespace host {
namespace {

volatile sig_atomic_t interruptCount = 0;

void WriteToStandardError(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
  (void)ignored;
}

void OnInterrupt(int signal) {
  // A closed pipe on standard output is no user asking twice: the report written after the first
  // one raises it again.
  if (interruptCount == 0 || signal == SIGPIPE) {
    if (interruptCount == 0) {
      WriteToStandardError(
          "\ncamhost: stopping after the current picture (Ctrl+C again to stop at once)\n");
    }
    interruptCount = 1;
    return;
  }
  WriteToStandardError("camhost: stopped\n");
  _exit(1);
}

std::string ErrorText(const std::string& what) { return what + ": " + strerror(errno); }

}  // namespace

namespace os_native {
const char kPathSeparator = '/';
}  // namespace os_native

std::string ExecutableDirectory() {
  std::vector<char> buffer(PATH_MAX);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return ".";
  std::string path(buffer.data(), static_cast<size_t>(length));
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string UserCacheFolder() {
  // The XDG rule: a relative XDG_CACHE_HOME is ignored.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return cache;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.cache";
  // Never a shared folder such as /tmp, where another user's link could lead elsewhere.
  return platform::posix::UserPrivateFolder(".cache");
}

std::string UserConfigFolder() {
  // The XDG rule: a relative XDG_CONFIG_HOME is ignored.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config";
  return {};
}

bool MakeOwnFolder(const std::string& path, bool ownLink, std::string& error) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    error = ErrorText("cannot make " + path);
    return false;
  }
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) {
    error = ErrorText("cannot read " + path);
    return false;
  }
  const uid_t user = geteuid();
  struct stat target = status;
  if (ownLink && S_ISLNK(status.st_mode) && status.st_uid == user &&
      stat(path.c_str(), &target) != 0) {
    target = status;
  }
  if (S_ISDIR(target.st_mode) && target.st_uid == user) return true;
  const std::string holder = platform::posix::HolderOf(path);
  error = holder.empty() ? path + " is not a folder of this user's" : holder;
  return false;
}

const char* PluginFileName() { return "camera_plugin.so"; }

std::unique_ptr<Library> Library::Open(const std::string& path, std::string& error,
                                       bool keepLoaded) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | (keepLoaded ? RTLD_NODELETE : 0));
  if (handle == nullptr) {
    const char* message = dlerror();
    error = message != nullptr ? message : "cannot be loaded";
    return nullptr;
  }
  return std::unique_ptr<Library>(new Library(handle));
}

Library::~Library() { dlclose(handle_); }

void* Library::Find(const char* symbol) const { return dlsym(handle_, symbol); }

bool Library::AnswersToName(const std::string& name) const {
  // RTLD_NOLOAD answers what a later load of that bare name would get without loading anything.
  void* found = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (found == nullptr) return false;
  dlclose(found);
  return found == handle_;
}

struct FolderLock::Held {
  explicit Held(int fd) : descriptor(fd) {}
  platform::posix::OwnedDescriptor descriptor;
};

FolderLock::FolderLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
FolderLock::~FolderLock() = default;

std::unique_ptr<FolderLock> FolderLock::TryTake(const std::string& folder, bool& busy) {
  busy = false;
  // A lock on the folder itself: nothing is left in it, and FUSE drives have these locks too.
  auto held = std::make_unique<Held>(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!held->descriptor.valid()) return nullptr;
  if (flock(held->descriptor.get(), LOCK_EX | LOCK_NB) != 0) {
    busy = errno == EWOULDBLOCK;
    return nullptr;
  }
  return std::unique_ptr<FolderLock>(new FolderLock(std::move(held)));
}

bool CheckFolderWritable(const std::string& folder, std::string& error) {
  const std::string probe = folder + "/" + os_native::ProbeName("probe");
  platform::posix::OwnedDescriptor fd(
      open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    error = ErrorText("cannot write into " + folder);
    return false;
  }
  unlink(probe.c_str());
  return true;
}

std::optional<WriteProblem> CheckFolderTakes(const std::string& folder, uint64_t bytes) {
  const std::string probe = folder + "/" + os_native::ProbeName("room");
  auto problem = [](int number) {
    return WriteProblem{number == ENOSPC || number == EDQUOT, strerror(number)};
  };
  platform::posix::OwnedDescriptor fd(
      open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) return problem(errno);
  // Blocks taken now, not at a later flush: the file system says at once whether they are there.
  const int reserved =
      posix_fallocate(fd.get(), 0, static_cast<off_t>(std::max<uint64_t>(bytes, 1)));
  unlink(probe.c_str());
  if (reserved != 0) return problem(reserved);
  return std::nullopt;
}

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Restarted calls: the plug-in's own file writes are not expected to see EINTR.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);
}

bool InterruptRequested() { return interruptCount != 0; }

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               std::string& error) {
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = program + ": " + strerror(rc);
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      error = ErrorText("wait for " + program);
      return -1;
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  error = program + " ended by signal " + std::to_string(WTERMSIG(status));
  return -1;
}

void SetEnvironment(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

std::string SimulatedCameraSessionFile() { return {}; }

std::string ProcessTag() { return std::to_string(getpid()); }

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// Whether the folder's file system keeps the modes it is given, tried with a folder made there
// for this user alone. FAT, exFAT and NTFS drives show every folder open to all whatever it was
// given: there the mode is no sign of a folder someone chose to share, and nobody can close it.
// Where no folder can be made the mode shown counts.
bool KeepsModes(const std::string& folder) {
  const std::string probe = folder + "/" + os_native::ProbeName("probe");
  if (mkdir(probe.c_str(), 0700) != 0) return true;
  struct stat made {};
  const bool kept = stat(probe.c_str(), &made) != 0 || (made.st_mode & 077) == 0;
  rmdir(probe.c_str());
  return kept;
}

bool OthersCanEmptyFolder(const std::string& folder, std::string& reason) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return false;  // nothing there yet to be emptied
  // Root could empty any folder anyway; any other owner can change the folder's mode at will.
  if (info.st_uid != geteuid() && info.st_uid != 0) {
    reason = "it belongs to that user";
    return true;
  }
  // Without the sticky bit, whoever may write in a folder may delete anyone's files in it.
  if ((info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) == 0 && KeepsModes(folder)) {
    reason = "every user may write in it, and it is not sticky";
    return true;
  }
  return false;
}

bool SetModificationTime(const std::string& path, std::chrono::system_clock::time_point when,
                         std::string& error) {
  std::error_code code;
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(when), code);
  if (code) error = code.message();
  return !code;
}

}  // namespace host
