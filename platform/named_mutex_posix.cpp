// Named mutexes as robust, process-shared, recursive pthread mutexes in POSIX shared memory.
//
// glibc facts this relies on: a robust mutex whose owner thread or process dies is handed to the
// next locker with EOWNERDEAD and must be made consistent at once, or it becomes unrecoverable for
// good; trylock on an unrecoverable mutex corrupts it, so only clocklock is used, and an
// unrecoverable object is unlinked and replaced by a fresh one under the same name.
#include "platform/named_mutex_posix.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/named_mutex.h"
#include "platform/system_calls_posix.h"

namespace platform {
namespace {

// "VORL" and the layout version. Written last, after the mutex is initialised, so that whoever
// sees it also sees a usable mutex.
constexpr uint64_t kReadyWord = 0x564F524C'00000001;
constexpr mode_t kOwnerOnly = 0600;
// Enough for the rare race where the object is unlinked between the exclusive and the plain open.
constexpr int kCreateAttempts = 16;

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

// flock on the object's descriptor, for the one-time set-up and for the check before an unlink.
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

struct MapResult {
  std::unique_ptr<Mapping> mapping;
  int error = 0;
};

MapResult Failure(int error) {
  MapResult result;
  result.error = error;
  return result;
}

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

// Opens the object (and, with create, makes it first when it is missing), refuses one that is not
// this user's alone, sets it up when nobody has, and maps it.
MapResult MapObject(const std::string& objectName, bool create) {
  // Declared first so that on every way out the set-up lock is let go before the mapping (and with
  // it the descriptor) goes.
  MapResult result;
  Descriptor fd;
  bool created = false;
  if (create) {
    for (int attempt = 0; attempt < kCreateAttempts && fd.get() < 0; ++attempt) {
      fd = Descriptor(
          posix::ShmOpen(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly));
      if (fd.get() >= 0) {
        created = true;
        break;
      }
      if (errno != EEXIST) return Failure(errno);
      fd = Descriptor(posix::ShmOpen(objectName.c_str(), O_RDWR | O_CLOEXEC, 0));
      if (fd.get() < 0 && errno != ENOENT) return Failure(errno);
    }
    if (fd.get() < 0) return Failure(ENOENT);
  } else {
    fd = Descriptor(posix::ShmOpen(objectName.c_str(), O_RDWR | O_CLOEXEC, 0));
    if (fd.get() < 0) return Failure(errno);
  }
  // The umask may have narrowed the mode; an object made here gets exactly owner access.
  if (created && posix::Fchmod(fd.get(), kOwnerOnly) != 0) return Failure(errno);

  struct stat status;
  if (posix::Fstat(fd.get(), &status) != 0) return Failure(errno);
  if (status.st_uid != posix::Geteuid() || (status.st_mode & 077) != 0) return Failure(EACCES);

  std::unique_ptr<ObjectLock> setUp;
  if (create) {
    setUp = std::make_unique<ObjectLock>(fd.get());
    if (setUp->error() != 0) return Failure(setUp->error());
    // Read again under the lock: another creator may have just set it up.
    if (posix::Fstat(fd.get(), &status) != 0) return Failure(errno);
    if (status.st_size == 0) {
      if (posix::Ftruncate(fd.get(), kBlockSize) != 0) return Failure(errno);
    } else if (static_cast<size_t>(status.st_size) < kBlockSize) {
      return Failure(EPROTO);
    }
  } else if (static_cast<size_t>(status.st_size) < kBlockSize) {
    // Still being created.
    return Failure(ENOENT);
  }

  void* address = posix::Mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (address == MAP_FAILED) return Failure(errno);
  result.mapping =
      std::make_unique<Mapping>(std::move(fd), static_cast<SharedBlock*>(address), status);
  SharedBlock* block = result.mapping->block;

  uint64_t ready = ReadyWord(block).load(std::memory_order_acquire);
  if (ready == 0 && create) {
    // Only under the set-up lock, and only when nobody finished before: a live mutex is never
    // initialised a second time.
    int rc = InitialiseMutex(&block->mutex);
    if (rc != 0) return Failure(rc);
    ReadyWord(block).store(kReadyWord, std::memory_order_release);
  } else if (ready == 0) {
    return Failure(ENOENT);
  } else if (ready != kReadyWord) {
    // Some other program's object, or another layout: not ours to touch.
    return Failure(EPROTO);
  }
  return result;
}

}  // namespace

namespace posix {

std::string SharedMemoryObjectName(const char* mutexName) {
  std::string objectName = "/";
  for (const char* c = mutexName != nullptr ? mutexName : ""; *c != '\0'; ++c) {
    unsigned char byte = static_cast<unsigned char>(*c);
    bool safe = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                (byte >= '0' && byte <= '9') || byte == '_' || byte == '-';
    if (safe) {
      objectName += static_cast<char>(byte);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      objectName += escaped;
    }
  }
  objectName += "." + std::to_string(Geteuid());
  // A pthread mutex has another size and layout in 32-bit and 64-bit programs, so the two cannot
  // share one: each word size has an object of its own rather than meeting one it cannot use.
  if (sizeof(void*) != 8) objectName += ".ilp32";
  return objectName;
}

}  // namespace posix

struct NamedMutexHandle {
  std::string objectName;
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
  OpenMutexResult result;
  if (name == nullptr) {
    result.nativeError = EINVAL;
    return result;
  }
  std::string objectName = posix::SharedMemoryObjectName(name);
  MapResult mapped = MapObject(objectName, create);
  if (mapped.error != 0) {
    result.nativeError = mapped.error;
    return result;
  }
  result.mutex.reset(new NamedMutexHandle);
  result.mutex->objectName = std::move(objectName);
  result.mutex->block.store(mapped.mapping->block, std::memory_order_release);
  result.mutex->mapping = std::move(mapped.mapping);
  return result;
}

// The mutex in stale can never be locked again: takes that object's name away from it (unless
// someone already has) and moves the handle to a fresh object under the name.
int ReplaceUnrecoverable(NamedMutexHandle* mutex, SharedBlock* stale) {
  std::lock_guard<std::mutex> guard(mutex->replaceLock);
  if (mutex->block.load(std::memory_order_acquire) != stale) return 0;
  {
    // Every process that found the stale object takes its flock in turn, so only the first one
    // unlinks, and only while the name still means the stale object.
    ObjectLock lock(mutex->mapping->descriptor.get());
    if (lock.error() != 0) return lock.error();
    Descriptor current(posix::ShmOpen(mutex->objectName.c_str(), O_RDONLY | O_CLOEXEC, 0));
    struct stat status;
    if (current.get() >= 0 && posix::Fstat(current.get(), &status) == 0 &&
        status.st_dev == mutex->mapping->device && status.st_ino == mutex->mapping->inode) {
      if (posix::ShmUnlink(mutex->objectName.c_str()) != 0 && errno != ENOENT) return errno;
    }
  }
  MapResult fresh = MapObject(mutex->objectName, true);
  if (fresh.error != 0) return fresh.error;
  mutex->retired.push_back(std::move(mutex->mapping));
  mutex->mapping = std::move(fresh.mapping);
  mutex->block.store(mutex->mapping->block, std::memory_order_release);
  return 0;
}

WaitResult Result(WaitStatus status, int nativeError = 0) {
  return WaitResult{status, nativeError};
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

OpenMutexResult CreateNamedMutex(const char* name) { return OpenOrCreate(name, true); }

WaitResult WaitForNamedMutex(NamedMutexHandle* mutex, uint32_t timeoutMilliseconds) {
  if (mutex == nullptr) return Result(WaitStatus::kFailed, EINVAL);
  struct timespec deadline;
  if (posix::ClockGettime(CLOCK_MONOTONIC, &deadline) != 0) {
    return Result(WaitStatus::kFailed, errno);
  }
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
        return Result(WaitStatus::kSignalled);
      case ETIMEDOUT:
        return Result(WaitStatus::kTimedOut);
      case EOWNERDEAD: {
        int consistent = posix::PthreadMutexConsistent(&block->mutex);
        if (consistent == 0) {
          mutex->held.fetch_add(1);
          return Result(WaitStatus::kAbandoned);
        }
        // Releasing it unrepaired leaves it unrecoverable, which the next wait then replaces.
        posix::PthreadMutexUnlock(&block->mutex);
        return Result(WaitStatus::kFailed, consistent);
      }
      case ENOTRECOVERABLE: {
        int error = ReplaceUnrecoverable(mutex, block);
        if (error != 0) return Result(WaitStatus::kFailed, error);
        break;
      }
      default:
        return Result(WaitStatus::kFailed, rc);
    }
  }
  return Result(WaitStatus::kFailed, ENOTRECOVERABLE);
}

ReleaseResult ReleaseNamedMutex(NamedMutexHandle* mutex) {
  ReleaseResult result;
  if (mutex == nullptr) {
    result.nativeError = EINVAL;
    return result;
  }
  int rc = posix::PthreadMutexUnlock(&mutex->block.load(std::memory_order_acquire)->mutex);
  result.released = rc == 0;
  result.nativeError = rc;
  if (result.released) mutex->held.fetch_sub(1);
  return result;
}

}  // namespace platform
