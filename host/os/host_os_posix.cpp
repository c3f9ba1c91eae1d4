#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/sendfile.h>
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
#include "host/os/run_folder_name.h"
#include "platform/named_mutex_posix.h"

extern char** environ;

namespace host {
namespace {

constexpr size_t kCopyChunkBytes = 8u << 20;
// Names tried for a run folder before giving up.
constexpr int kRunFolderAttempts = 100;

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

class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now, so that a failed close is seen (some file systems report write errors there).
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

private:
  int fd_;
};

std::string ErrorText(const std::string& what) { return what + ": " + strerror(errno); }

mode_t DefaultFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool CanTryAnotherWay(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == EPERM;
}

// A kernel-side copy: copy_file_range (which may share blocks), else sendfile (which also crosses
// file systems), else through a buffer. Each moves the file offsets by what it copied, so the
// next way goes on from there.
SaveResult CopyContent(int from, int to, std::string& error) {
  enum class Way { kCopyFileRange, kSendFile, kBuffer } way = Way::kCopyFileRange;
  std::vector<uint8_t> buffer;
  for (;;) {
    ssize_t copied = 0;
    switch (way) {
      case Way::kCopyFileRange:
        copied = copy_file_range(from, nullptr, to, nullptr, kCopyChunkBytes, 0);
        break;
      case Way::kSendFile:
        copied = sendfile(to, from, nullptr, kCopyChunkBytes);
        break;
      case Way::kBuffer:
        buffer.resize(1u << 20);
        copied = read(from, buffer.data(), buffer.size());
        if (copied > 0 && !WriteAll(to, buffer.data(), static_cast<size_t>(copied))) {
          error = ErrorText("write");
          return SaveResult::kFailed;
        }
        break;
    }
    if (copied > 0) continue;
    if (copied == 0) return SaveResult::kSaved;
    if (errno == EINTR) continue;
    if (way != Way::kBuffer && CanTryAnotherWay(errno)) {
      way = way == Way::kCopyFileRange ? Way::kSendFile : Way::kBuffer;
      continue;
    }
    error = ErrorText("copy");
    return SaveResult::kFailed;
  }
}

SaveResult CopyIntoTemp(const std::string& source, const std::string& temp, std::string& error) {
  FileDescriptor from(open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!from.valid()) {
    error = ErrorText("open " + source);
    return SaveResult::kFailed;
  }
  FileDescriptor to(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!to.valid()) {
    error = ErrorText("create " + temp);
    return SaveResult::kFailed;
  }
  SaveResult result = CopyContent(from.get(), to.get(), error);
  if (result != SaveResult::kSaved) return result;
  if (!to.Close()) {
    error = ErrorText("close " + temp);
    return SaveResult::kFailed;
  }
  return SaveResult::kSaved;
}

// Where neither renameat2 nor link works (FAT, exFAT and NTFS drives through FUSE): the final
// name is claimed with O_EXCL, which every file system has, and the staged file, whose data is
// already flushed, is renamed over that empty claim. A crash between the two leaves an empty file
// under the name, never a partial picture; a file system that will not rename over a file gets the
// bytes copied into the claim instead, which is removed again if the copy fails.
SaveResult ClaimAndFill(const std::string& temp, const std::string& final, std::string& error) {
  FileDescriptor claim(
      open(final.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, DefaultFileMode()));
  if (!claim.valid()) {
    if (errno == EEXIST) return SaveResult::kNameTaken;
    error = ErrorText("create " + final);
    return SaveResult::kFailed;
  }
  // Only our own claim is renamed over: something that replaced it since is left alone.
  struct stat claimed {
  }, named{};
  if (fstat(claim.get(), &claimed) != 0 || lstat(final.c_str(), &named) != 0 ||
      claimed.st_ino != named.st_ino || claimed.st_dev != named.st_dev) {
    return SaveResult::kNameTaken;
  }
  if (rename(temp.c_str(), final.c_str()) == 0) return SaveResult::kSaved;
  FileDescriptor from(open(temp.c_str(), O_RDONLY | O_CLOEXEC));
  SaveResult result = SaveResult::kFailed;
  if (!from.valid()) {
    error = ErrorText("open " + temp);
  } else {
    result = CopyContent(from.get(), claim.get(), error);
  }
  if (result == SaveResult::kSaved && fsync(claim.get()) != 0) {
    error = ErrorText("flush " + final);
    result = SaveResult::kFailed;
  }
  if (result == SaveResult::kSaved && !claim.Close()) {
    error = ErrorText("close " + final);
    result = SaveResult::kFailed;
  }
  if (result == SaveResult::kSaved) {
    unlink(temp.c_str());
  } else {
    unlink(final.c_str());
  }
  return result;
}

// rename that never replaces: renameat2 where the file system has it, else link and unlink, else
// a claim of the name.
SaveResult RenameNoReplace(const std::string& temp, const std::string& final, std::string& error) {
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) == 0) {
    return SaveResult::kSaved;
  }
  if (errno == EEXIST) return SaveResult::kNameTaken;
  // FUSE file systems answer EINVAL to the flag.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    error = ErrorText("rename to " + final);
    return SaveResult::kFailed;
  }
  if (link(temp.c_str(), final.c_str()) == 0) {
    unlink(temp.c_str());
    return SaveResult::kSaved;
  }
  if (errno == EEXIST) return SaveResult::kNameTaken;
  // FAT and exFAT have no hard links: EPERM.
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) {
    error = ErrorText("link to " + final);
    return SaveResult::kFailed;
  }
  return ClaimAndFill(temp, final, error);
}

}  // namespace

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

struct RunFolder::Lock {
  explicit Lock(int fd) : descriptor(fd) {}
  FileDescriptor descriptor;
};

RunFolder::RunFolder(std::string path, std::unique_ptr<Lock> lock)
    : path_(std::move(path)), lock_(std::move(lock)) {}

RunFolder::~RunFolder() {
  // Everything but the lock first, and the lock once let go: on a FUSE file system a removed file
  // that is still open stays behind as a hidden file, and the folder with it.
  std::error_code ignored;
  std::vector<std::filesystem::path> entries;
  for (std::filesystem::directory_iterator it(path_, ignored), end; !ignored && it != end;
       it.increment(ignored)) {
    if (it->path().filename() != kRunLockFileName) entries.push_back(it->path());
  }
  for (const std::filesystem::path& entry : entries) std::filesystem::remove_all(entry, ignored);
  lock_.reset();
  std::filesystem::remove_all(path_, ignored);
}

std::string RunFolder::NewPath(const std::string& label) {
  return path_ + "/" + std::to_string(counter_++) + label;
}

std::unique_ptr<RunFolder> RunFolder::Create(const std::string& parent, std::string& error) {
  for (int attempt = 0; attempt < kRunFolderAttempts; ++attempt) {
    const std::string path = parent + "/" + RunFolderName(ProcessTag(), attempt);
    if (mkdir(path.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;  // a dead run of the same process number
      error = ErrorText("cannot make a folder in " + parent);
      return nullptr;
    }
    const std::string lockPath = path + "/" + kRunLockFileName;
    auto lock = std::make_unique<Lock>(
        open(lockPath.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    // Gone already: another run took the empty folder for a dead one's.
    if (!lock->descriptor.valid()) continue;
    if (flock(lock->descriptor.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // Another run may have locked it first, taken it for a dead one's and removed it.
    struct stat held {
    }, named{};
    if (fstat(lock->descriptor.get(), &held) != 0 || held.st_nlink == 0 ||
        lstat(lockPath.c_str(), &named) != 0 || named.st_ino != held.st_ino ||
        named.st_dev != held.st_dev) {
      continue;
    }
    return std::unique_ptr<RunFolder>(new RunFolder(path, std::move(lock)));
  }
  error = "cannot make a folder of this run's own in " + parent;
  return nullptr;
}

struct FolderLock::Held {
  explicit Held(int fd) : descriptor(fd) {}
  FileDescriptor descriptor;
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

namespace os_native {

bool RemoveRunFolderIfDead(const std::string& folder) {
  FileDescriptor lock(
      open((folder + "/" + kRunLockFileName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!lock.valid()) {
    // No lock yet: a run between making its folder and its lock, which finds the folder gone and
    // makes another, or one that died right there. Only an empty folder goes.
    return errno == ENOENT && rmdir(folder.c_str()) == 0;
  }
  if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return false;  // a live run holds it
  std::error_code ignored;
  return std::filesystem::remove_all(folder, ignored) > 0;
}

}  // namespace os_native

SaveOutcome StageFile(const std::string& source, const std::string& staged) {
  SaveOutcome outcome;
  if (link(source.c_str(), staged.c_str()) == 0) {
    outcome.linked = true;
    outcome.result = SaveResult::kSaved;
    // The link shares the plug-in's private (owner-only) file mode; a saved picture gets the usual.
    chmod(staged.c_str(), DefaultFileMode());
    return outcome;
  }
  outcome.result = CopyIntoTemp(source, staged, outcome.error);
  if (outcome.result != SaveResult::kSaved) unlink(staged.c_str());
  return outcome;
}

SaveResult CommitFile(const std::string& staged, const std::string& final, std::string& error) {
  return RenameNoReplace(staged, final, error);
}

bool FlushFiles(const std::string& folder, const std::vector<std::string>& files,
                std::string& error) {
  FileDescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid() && syncfs(fd.get()) == 0) return true;
  for (const std::string& file : files) {
    FileDescriptor each(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!each.valid() || fdatasync(each.get()) != 0) {
      error = ErrorText("flush " + file);
      return false;
    }
  }
  return true;
}

bool FlushFolderEntries(const std::string& folder, std::string& error) {
  FileDescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() || fsync(fd.get()) != 0) {
    error = ErrorText("flush " + folder);
    return false;
  }
  return true;
}

bool WriteFileAtomically(const std::string& temp, const std::string& final,
                         std::span<const uint8_t> bytes, bool flushNow, std::string& error) {
  FileDescriptor fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.valid()) {
    error = ErrorText("create " + temp);
    return false;
  }
  bool ok = WriteAll(fd.get(), bytes.data(), bytes.size());
  if (!ok) error = ErrorText("write " + temp);
  if (ok && flushNow && fsync(fd.get()) != 0) {
    ok = false;
    error = ErrorText("flush " + temp);
  }
  if (ok && !fd.Close()) {
    ok = false;
    error = ErrorText("close " + temp);
  }
  if (ok && rename(temp.c_str(), final.c_str()) != 0) {
    ok = false;
    error = ErrorText("rename to " + final);
  }
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool CheckFolderWritable(const std::string& folder, std::string& error) {
  const std::string probe = folder + "/" + os_native::ProbeName("probe");
  FileDescriptor fd(open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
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
  FileDescriptor fd(open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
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
