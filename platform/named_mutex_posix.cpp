// Named mutexes as robust, process-shared, recursive pthread mutexes in a mapped file of the
// user's own, in a folder only the user can write to: no other user can create, replace or block
// it.
//
// glibc facts this relies on: a robust mutex whose owner thread or process dies is handed to the
// next locker with EOWNERDEAD and must be made consistent at once, or it becomes unrecoverable for
// good; trylock on an unrecoverable mutex corrupts it, so only clocklock is used, and an
// unrecoverable file is unlinked and replaced by a fresh one under the same name.
#include "platform/named_mutex_posix.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/named_mutex.h"
#include "platform/native_error.h"
#include "platform/system_calls_posix.h"

namespace platform {
namespace {

// "VORL" and the layout version. Written last, after the mutex is initialised, so that whoever
// sees it also sees a usable mutex.
constexpr uint64_t kReadyWord = 0x564F524C'00000001;
constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kOwnerOnlyFolder = 0700;

struct SharedBlock {
  pthread_mutex_t mutex;
  uint64_t ready;
};

constexpr size_t kBlockSize = sizeof(SharedBlock);

std::atomic_ref<uint64_t> ReadyWord(SharedBlock* block) { return std::atomic_ref(block->ready); }

class Descriptor {
public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) posix::Close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) posix::Close(fd_);
      fd_ = other.Release();
    }
    return *this;
  }

  int get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_;
};

// flock on the lock folder, held while a lock file is opened, made, repaired or replaced.
class ObjectLock {
public:
  explicit ObjectLock(int fd) : fd_(fd) {
    int rc;
    do {
      rc = posix::Flock(fd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    error_ = rc == 0 ? 0 : errno;
  }
  ~ObjectLock() {
    if (error_ == 0) posix::Flock(fd_, LOCK_UN);
  }
  ObjectLock(const ObjectLock&) = delete;
  ObjectLock& operator=(const ObjectLock&) = delete;

  int error() const { return error_; }

private:
  int fd_;
  int error_;
};

// One mapping of one shared object; unmapping never touches the mutex inside.
struct Mapping {
  Descriptor descriptor;
  SharedBlock* block;
  dev_t device;
  ino_t inode;

  Mapping(Descriptor fd, SharedBlock* mapped, const struct stat& status)
      : descriptor(std::move(fd)), block(mapped), device(status.st_dev), inode(status.st_ino) {}
  ~Mapping() {
    if (block != nullptr) posix::Munmap(block, kBlockSize);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
};

using MapResult = Result<std::unique_ptr<Mapping>>;

NativeError Failure(int error) { return NativeError{error}; }

int InitialiseMutex(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attributes;
  int rc = posix::PthreadMutexattrInit(&attributes);
  if (rc != 0) return rc;
  rc = posix::PthreadMutexattrSettype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  if (rc == 0) rc = posix::PthreadMutexattrSetpshared(&attributes, PTHREAD_PROCESS_SHARED);
  if (rc == 0) rc = posix::PthreadMutexattrSetrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  if (rc == 0) rc = posix::PthreadMutexInit(mutex, &attributes);
  posix::PthreadMutexattrDestroy(&attributes);
  return rc;
}

// A folder no other user can have made or can change: a real folder (not a link) of this user's,
// closed to everyone else.
bool IsPrivateFolderOfTheUser(const std::string& path, uid_t user) {
  struct stat status;
  return path.size() > 1 && path[0] == '/' && posix::Lstat(path.c_str(), &status) == 0 &&
         S_ISDIR(status.st_mode) && status.st_uid == user && (status.st_mode & 077) == 0;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path == "/" ? "" : path;
}

}  // namespace

namespace posix {

// In the home folder that the password database gives, so that every program of the user finds
// the same one whatever its environment (a desktop session, sudo and cron differ in HOME and
// XDG_*). A user with no usable home gets it in the runtime folder the system made for the user
// alone, where no one else can make it first; only a user without either falls back to /tmp,
// where whoever makes or opens the folder must refuse one that another user made. Empty when the
// user cannot be looked up: guessing another place then would let two programs of one user miss
// each other.
std::string UserPrivateFolder(const char* name) {
  const uid_t user = Geteuid();
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (GetpwuidR(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return {};
  }
  std::string home = found->pw_dir != nullptr && found->pw_dir[0] == '/' ? found->pw_dir : "";
  struct stat status;
  if (!home.empty() && Lstat(home.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
      status.st_uid == user) {
    return WithoutTrailingSlashes(home) + "/" + name;
  }
  const char* runtime = Getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && IsPrivateFolderOfTheUser(runtime, user)) {
    return WithoutTrailingSlashes(runtime) + "/" + name;
  }
  const std::string userRuntime = "/run/user/" + std::to_string(user);
  if (IsPrivateFolderOfTheUser(userRuntime, user)) return userRuntime + "/" + name;
  return std::string("/tmp/") + name + "-" + std::to_string(user);
}

std::string HolderOf(const std::string& path) {
  struct stat status;
  if (path.empty() || Lstat(path.c_str(), &status) != 0) return {};
  if (status.st_uid == Geteuid() && S_ISDIR(status.st_mode)) return {};
  std::string owner = "user " + std::to_string(status.st_uid);
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (GetpwuidR(status.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr) {
    owner += " (" + std::string(found->pw_name) + ")";
  }
  const char* what = S_ISLNK(status.st_mode)   ? "a link"
                     : S_ISDIR(status.st_mode) ? "a folder"
                                               : "a file";
  return path + " is " + what + " of " + owner + ", not of this user";
}

}  // namespace posix

namespace {

// The folder of this user's lock files.
std::string LockFolderPath() { return posix::UserPrivateFolder(posix::kLockFolderName); }

// Opens the lock folder, making it when it is missing; refuses one that is a link, not a folder or
// another user's, and narrows a folder of the user's own that is open to others.
Result<Descriptor> OpenLockFolder() {
  const std::string path = LockFolderPath();
  if (path.empty()) return Failure(ENOENT);
  constexpr int kFlags = O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC;
  Descriptor fd(posix::Open(path.c_str(), kFlags, 0));
  if (fd.get() < 0 && errno == ENOENT) {
    if (posix::Mkdir(path.c_str(), kOwnerOnlyFolder) != 0 && errno != EEXIST) {
      return Failure(errno);
    }
    fd = Descriptor(posix::Open(path.c_str(), kFlags, 0));
  }
  if (fd.get() < 0) return Failure(errno);
  struct stat status;
  if (posix::Fstat(fd.get(), &status) != 0) return Failure(errno);
  if (!S_ISDIR(status.st_mode) || status.st_uid != posix::Geteuid()) return Failure(EACCES);
  if ((status.st_mode & 077) != 0 && posix::Fchmod(fd.get(), kOwnerOnlyFolder) != 0) {
    return Failure(errno);
  }
  return fd;
}

// A lock file that is not a usable lock of this layout: a link, a folder, the wrong size, a mutex
// never finished, someone's garbage. Only this user can have put it in the folder, so it is
// replaced.
bool IsDamaged(const struct stat& status, const SharedBlock* block) {
  if (!S_ISREG(status.st_mode) || static_cast<size_t>(status.st_size) != kBlockSize) return true;
  return block != nullptr &&
         std::atomic_ref(const_cast<SharedBlock*>(block)->ready).load(std::memory_order_acquire) !=
             kReadyWord;
}

MapResult MapDescriptor(Descriptor fd, const struct stat& status) {
  void* address = posix::Mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (address == MAP_FAILED) return Failure(errno);
  return std::make_unique<Mapping>(std::move(fd), static_cast<SharedBlock*>(address), status);
}

// Makes a fresh lock file under the name, set up before anyone can see it as ready.
MapResult CreateLockFile(int folder, const std::string& fileName) {
  Descriptor fd(posix::OpenAt(folder, fileName.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly));
  if (fd.get() < 0) return Failure(errno);
  // Removes the half-made file on every way out but success.
  struct Unfinished {
    int folder;
    const std::string& name;
    bool done = false;
    ~Unfinished() {
      if (!done) posix::UnlinkAt(folder, name.c_str(), 0);
    }
  } unfinished{folder, fileName};
  // The umask may have narrowed the mode; the file gets exactly owner access.
  if (posix::Fchmod(fd.get(), kOwnerOnly) != 0) return Failure(errno);
  if (posix::Ftruncate(fd.get(), kBlockSize) != 0) return Failure(errno);
  struct stat status;
  if (posix::Fstat(fd.get(), &status) != 0) return Failure(errno);
  MapResult mapped = MapDescriptor(std::move(fd), status);
  if (!mapped.ok()) return mapped;
  SharedBlock* block = (*mapped)->block;
  int rc = InitialiseMutex(&block->mutex);
  if (rc != 0) return Failure(rc);
  ReadyWord(block).store(kReadyWord, std::memory_order_release);
  unfinished.done = true;
  return mapped;
}

// Opens the lock file (and, with create, makes it when it is missing or repairs it when it is
// damaged) and maps it. Everything happens under the folder's flock, so no program ever sees a
// lock file half made or half replaced.
MapResult MapObject(int folder, const std::string& fileName, bool create) {
  ObjectLock setUp(folder);
  if (setUp.error() != 0) return Failure(setUp.error());

  Descriptor fd(posix::OpenAt(folder, fileName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0));
  if (fd.get() < 0) {
    const int error = errno;
    if (!create) return Failure(error);
    // ELOOP: a link; EISDIR and the like: something else in the way.
    if (error != ENOENT && posix::UnlinkAt(folder, fileName.c_str(), 0) != 0 &&
        posix::UnlinkAt(folder, fileName.c_str(), AT_REMOVEDIR) != 0) {
      return Failure(error);
    }
    return CreateLockFile(folder, fileName);
  }
  struct stat status;
  if (posix::Fstat(fd.get(), &status) != 0) return Failure(errno);
  if (status.st_uid != posix::Geteuid()) return Failure(EACCES);
  if (!IsDamaged(status, nullptr)) {
    if ((status.st_mode & 077) != 0 && posix::Fchmod(fd.get(), kOwnerOnly) != 0) {
      return Failure(errno);
    }
    // A damaged one is unmapped again as it goes out of scope, before its file is replaced.
    MapResult mapped = MapDescriptor(std::move(fd), status);
    if (!mapped.ok() || !IsDamaged(status, (*mapped)->block)) return mapped;
  }
  if (!create) return Failure(EPROTO);
  if (posix::UnlinkAt(folder, fileName.c_str(), 0) != 0) return Failure(errno);
  return CreateLockFile(folder, fileName);
}

}  // namespace

namespace posix {

std::string LockFileName(const char* mutexName) {
  std::string fileName;
  for (const char* c = mutexName != nullptr ? mutexName : ""; *c != '\0'; ++c) {
    unsigned char byte = static_cast<unsigned char>(*c);
    bool safe = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                (byte >= '0' && byte <= '9') || byte == '_' || byte == '-';
    if (safe) {
      fileName += static_cast<char>(byte);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      fileName += escaped;
    }
  }
  // A pthread mutex has another size and layout in 32-bit and 64-bit programs, so the two cannot
  // share one: each word size has a file of its own rather than meeting one it cannot use.
  if (sizeof(void*) != 8) fileName += ".ilp32";
  return fileName + ".lock";
}

std::string LockFolder() { return LockFolderPath(); }

std::string LockFolderHolder() { return HolderOf(LockFolderPath()); }

}  // namespace posix

struct NamedMutexHandle {
  Descriptor folder;
  std::string fileName;
  std::atomic<SharedBlock*> block{nullptr};
  // Guards replacing the mapping after an unrecoverable mutex.
  std::mutex replaceLock;
  std::unique_ptr<Mapping> mapping;
  // Replaced mappings stay mapped until the handle closes, since another thread of this process
  // may still be inside a call on one.
  std::vector<std::unique_ptr<Mapping>> retired;
  // Successful waits less releases made through this handle.
  std::atomic<int> held{0};
};

namespace {

OpenMutexResult OpenOrCreate(const char* name, bool create) {
  if (name == nullptr) return NativeError{EINVAL};
  Result<Descriptor> folder = OpenLockFolder();
  if (!folder.ok()) return folder.error();
  std::string fileName = posix::LockFileName(name);
  Result<std::unique_ptr<Mapping>> mapped = MapObject(folder->get(), fileName, create);
  if (!mapped.ok()) return mapped.error();
  NamedMutex mutex(new NamedMutexHandle);
  mutex->folder = std::move(folder).value();
  mutex->fileName = std::move(fileName);
  mutex->mapping = std::move(mapped).value();
  mutex->block.store(mutex->mapping->block, std::memory_order_release);
  return mutex;
}

// The mutex in stale can never be locked again: takes that file's name away from it (unless
// someone already has) and moves the handle to a fresh file under the name.
int ReplaceUnrecoverable(NamedMutexHandle* mutex, SharedBlock* stale) {
  std::lock_guard<std::mutex> guard(mutex->replaceLock);
  if (mutex->block.load(std::memory_order_acquire) != stale) return 0;
  {
    // Every process that found the stale file takes the folder's flock in turn, so only the first
    // one removes it, and only while the name still means the stale file.
    ObjectLock lock(mutex->folder.get());
    if (lock.error() != 0) return lock.error();
    struct stat status;
    if (posix::FstatAt(mutex->folder.get(), mutex->fileName.c_str(), &status,
                       AT_SYMLINK_NOFOLLOW) == 0 &&
        status.st_dev == mutex->mapping->device && status.st_ino == mutex->mapping->inode) {
      if (posix::UnlinkAt(mutex->folder.get(), mutex->fileName.c_str(), 0) != 0 &&
          errno != ENOENT) {
        return errno;
      }
    }
  }
  Result<std::unique_ptr<Mapping>> fresh = MapObject(mutex->folder.get(), mutex->fileName, true);
  if (!fresh.ok()) return fresh.error().nativeError;
  mutex->retired.push_back(std::move(mutex->mapping));
  mutex->mapping = std::move(fresh).value();
  mutex->block.store(mutex->mapping->block, std::memory_order_release);
  return 0;
}

}  // namespace

void NamedMutexCloser::operator()(NamedMutexHandle* mutex) const noexcept {
  if (mutex == nullptr) return;
  // A mutex still held stays on its owner thread's robust list, which glibc and the kernel walk
  // when the thread unlocks another robust mutex or exits. Its page stays mapped so that the walk
  // finds it and, as with a closed Windows handle, the mutex stays owned until it is abandoned.
  if (mutex->held.load() > 0 && mutex->mapping) mutex->mapping->block = nullptr;
  delete mutex;
}

OpenMutexResult OpenNamedMutex(const char* name) { return OpenOrCreate(name, false); }

std::string DescribeNamedMutexFailure(int nativeError) {
  const std::string holder = posix::LockFolderHolder();
  return holder.empty() ? NativeErrorMessage(nativeError) : holder;
}

OpenMutexResult CreateNamedMutex(const char* name) { return OpenOrCreate(name, true); }

WaitResult WaitForNamedMutex(NamedMutexHandle* mutex, uint32_t timeoutMilliseconds) {
  if (mutex == nullptr) return NativeError{EINVAL};
  struct timespec deadline;
  if (posix::ClockGettime(CLOCK_MONOTONIC, &deadline) != 0) return NativeError{errno};
  deadline.tv_sec += static_cast<time_t>(timeoutMilliseconds / 1000);
  deadline.tv_nsec += static_cast<long>(timeoutMilliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  // A replaced object could in theory be spoilt again at once; give up after a few rounds.
  for (int attempt = 0; attempt < 3; ++attempt) {
    SharedBlock* block = mutex->block.load(std::memory_order_acquire);
    int rc = posix::PthreadMutexClocklock(&block->mutex, CLOCK_MONOTONIC, &deadline);
    switch (rc) {
      case 0:
        mutex->held.fetch_add(1);
        return WaitStatus::kSignalled;
      case ETIMEDOUT:
        return WaitStatus::kTimedOut;
      case EOWNERDEAD: {
        int consistent = posix::PthreadMutexConsistent(&block->mutex);
        if (consistent == 0) {
          mutex->held.fetch_add(1);
          return WaitStatus::kAbandoned;
        }
        // Releasing it unrepaired leaves it unrecoverable, which the next wait then replaces.
        posix::PthreadMutexUnlock(&block->mutex);
        return NativeError{consistent};
      }
      case ENOTRECOVERABLE: {
        int error = ReplaceUnrecoverable(mutex, block);
        if (error != 0) return NativeError{error};
        break;
      }
      default:
        return NativeError{rc};
    }
  }
  return NativeError{ENOTRECOVERABLE};
}

ReleaseResult ReleaseNamedMutex(NamedMutexHandle* mutex) {
  if (mutex == nullptr) return NativeError{EINVAL};
  int rc = posix::PthreadMutexUnlock(&mutex->block.load(std::memory_order_acquire)->mutex);
  if (rc != 0) return NativeError{rc};
  mutex->held.fetch_sub(1);
  return {};
}

}  // namespace platform
