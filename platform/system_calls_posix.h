// Typed access to the raw POSIX calls of the platform layer. Every *_posix.cpp calls the OS through
// these functions only, so that a test can swap any of them (see system_calls.h).
#pragma once

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>

namespace platform::posix {

// open and openat are variadic in libc; the table holds fixed three- and four-argument forms so
// that a replacement has an ordinary signature.
inline int OpenWithMode(const char* path, int flags, mode_t mode) {
  // The mode counts only when the flags can create a file (O_CREAT or O_TMPFILE). With other flags
  // open ignores it, so it can be passed on every call, and a caller that creates nothing gives 0.
  // The umask still applies to a new file: 0666 under a umask of 022 gives 0644, while 0600 stays
  // 0600. A file that already exists keeps the permissions it has. The global name matters: this
  // function is the original that the list gives for Open, so going through the replaceable call
  // here would lead back to this function without end.
  return ::open(path, flags, mode);
}
// Looks the path up from an open folder instead of the working directory, so a caller holding the
// folder's descriptor still reaches the same folder after its path is renamed or replaced. An
// absolute path ignores the descriptor, and AT_FDCWD in its place means the working directory.
// Opening "." this way gives a second descriptor of the same folder, which a listing can hand to
// fdopendir and lose to closedir while the caller's own stays open. The parameters must keep the
// types and order of the OpenAt row in the list below, since a replacement is held to that
// signature.
inline int OpenAtWithMode(int directory, const char* path, int flags, mode_t mode) {
  // The result goes back as it came: a new descriptor that the caller must close, or -1 with the
  // reason in errno. Callers read errno straight after the call to choose what to do, as when a
  // missing mark (ENOENT) is handled differently from one that cannot be opened, so nothing that
  // may change errno belongs between this call and the return. The flags pass through unchanged
  // too, so O_CLOEXEC and O_NOFOLLOW hold only where the caller asks for them. O_NOFOLLOW refuses
  // a link in the last part of the path only; links in earlier parts are still followed.
  return ::openat(directory, path, flags, mode);
}

// X(Function, "name", original, result, (parameters), (arguments)): the one list of the calls,
// from which the forwarders, the table and the tests' fault wrappers are all made.
#define CAMERA_SYSTEM_CALLS(X)                                                                     \
  X(Open, "open", OpenWithMode, int, (const char* path, int flags, mode_t mode),                   \
    (path, flags, mode))                                                                           \
  X(OpenAt, "openat", OpenAtWithMode, int,                                                         \
    (int directory, const char* path, int flags, mode_t mode), (directory, path, flags, mode))     \
  X(Mkdir, "mkdir", ::mkdir, int, (const char* path, mode_t mode), (path, mode))                   \
  X(MkdirAt, "mkdirat", ::mkdirat, int, (int directory, const char* path, mode_t mode),            \
    (directory, path, mode))                                                                       \
  X(Fstat, "fstat", ::fstat, int, (int fd, struct stat* status), (fd, status))                     \
  X(FstatAt, "fstatat", ::fstatat, int,                                                            \
    (int directory, const char* path, struct stat* status, int flags),                             \
    (directory, path, status, flags))                                                              \
  X(Lstat, "lstat", ::lstat, int, (const char* path, struct stat* status), (path, status))         \
  X(Write, "write", ::write, ssize_t, (int fd, const void* data, size_t bytes), (fd, data, bytes)) \
  X(Close, "close", ::close, int, (int fd), (fd))                                                  \
  X(Unlink, "unlink", ::unlink, int, (const char* path), (path))                                   \
  X(Fchmod, "fchmod", ::fchmod, int, (int fd, mode_t mode), (fd, mode))                            \
  X(Geteuid, "geteuid", ::geteuid, uid_t, (), ())                                                  \
  X(Getpid, "getpid", ::getpid, pid_t, (), ())                                                     \
  X(Dlopen, "dlopen", ::dlopen, void*, (const char* name, int flags), (name, flags))               \
  X(Dladdr, "dladdr", ::dladdr, int, (const void* address, Dl_info* info), (address, info))        \
  X(Dlsym, "dlsym", ::dlsym, void*, (void* library, const char* name), (library, name))            \
  X(Dlclose, "dlclose", ::dlclose, int, (void* library), (library))                                \
  X(Dlerror, "dlerror", ::dlerror, char*, (), ())                                                  \
  X(Fdopendir, "fdopendir", ::fdopendir, DIR*, (int fd), (fd))                                     \
  X(Readdir, "readdir", ::readdir, struct dirent*, (DIR * directory), (directory))                 \
  X(Closedir, "closedir", ::closedir, int, (DIR * directory), (directory))                         \
  X(Mkdtemp, "mkdtemp", ::mkdtemp, char*, (char* pattern), (pattern))                              \
  X(UnlinkAt, "unlinkat", ::unlinkat, int, (int directory, const char* path, int flags),           \
    (directory, path, flags))                                                                      \
  X(GetpwuidR, "getpwuid_r", ::getpwuid_r, int,                                                    \
    (uid_t user, struct passwd * entry, char* buffer, size_t size, struct passwd** found),         \
    (user, entry, buffer, size, found))                                                            \
  X(Ftruncate, "ftruncate", ::ftruncate, int, (int fd, off_t length), (fd, length))                \
  X(Mmap, "mmap", ::mmap, void*,                                                                   \
    (void* address, size_t length, int protection, int flags, int fd, off_t offset),               \
    (address, length, protection, flags, fd, offset))                                              \
  X(Munmap, "munmap", ::munmap, int, (void* address, size_t length), (address, length))            \
  X(Flock, "flock", ::flock, int, (int fd, int operation), (fd, operation))                        \
  X(ClockGettime, "clock_gettime", ::clock_gettime, int, (clockid_t clock, struct timespec * now), \
    (clock, now))                                                                                  \
  X(Malloc, "malloc", ::malloc, void*, (size_t bytes), (bytes))                                    \
  X(Free, "free", ::free, void, (void* block), (block))                                            \
  X(Getenv, "getenv", ::getenv, char*, (const char* name), (name))                                 \
  X(PthreadMutexattrInit, "pthread_mutexattr_init", ::pthread_mutexattr_init, int,                 \
    (pthread_mutexattr_t * attributes), (attributes))                                              \
  X(PthreadMutexattrSettype, "pthread_mutexattr_settype", ::pthread_mutexattr_settype, int,        \
    (pthread_mutexattr_t * attributes, int type), (attributes, type))                              \
  X(PthreadMutexattrSetpshared, "pthread_mutexattr_setpshared", ::pthread_mutexattr_setpshared,    \
    int, (pthread_mutexattr_t * attributes, int shared), (attributes, shared))                     \
  X(PthreadMutexattrSetrobust, "pthread_mutexattr_setrobust", ::pthread_mutexattr_setrobust, int,  \
    (pthread_mutexattr_t * attributes, int robust), (attributes, robust))                          \
  X(PthreadMutexattrDestroy, "pthread_mutexattr_destroy", ::pthread_mutexattr_destroy, int,        \
    (pthread_mutexattr_t * attributes), (attributes))                                              \
  X(PthreadMutexInit, "pthread_mutex_init", ::pthread_mutex_init, int,                             \
    (pthread_mutex_t * mutex, const pthread_mutexattr_t* attributes), (mutex, attributes))         \
  X(PthreadMutexClocklock, "pthread_mutex_clocklock", ::pthread_mutex_clocklock, int,              \
    (pthread_mutex_t * mutex, clockid_t clock, const struct timespec* deadline),                   \
    (mutex, clock, deadline))                                                                      \
  X(PthreadMutexUnlock, "pthread_mutex_unlock", ::pthread_mutex_unlock, int,                       \
    (pthread_mutex_t * mutex), (mutex))                                                            \
  X(PthreadMutexConsistent, "pthread_mutex_consistent", ::pthread_mutex_consistent, int,           \
    (pthread_mutex_t * mutex), (mutex))                                                            \
  X(Read, "read", ::read, ssize_t, (int fd, void* data, size_t bytes), (fd, data, bytes))          \
  X(Link, "link", ::link, int, (const char* from, const char* to), (from, to))                     \
  X(Rename, "rename", ::rename, int, (const char* from, const char* to), (from, to))               \
  X(Renameat2, "renameat2", ::renameat2, int,                                                      \
    (int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags),        \
    (fromDirectory, from, toDirectory, to, flags))                                                 \
  X(CopyFileRange, "copy_file_range", ::copy_file_range, ssize_t,                                  \
    (int from, loff_t* fromOffset, int to, loff_t* toOffset, size_t bytes, unsigned flags),        \
    (from, fromOffset, to, toOffset, bytes, flags))                                                \
  X(Sendfile, "sendfile", ::sendfile, ssize_t, (int to, int from, off_t* offset, size_t bytes),    \
    (to, from, offset, bytes))                                                                     \
  X(Fsync, "fsync", ::fsync, int, (int fd), (fd))                                                  \
  X(Fdatasync, "fdatasync", ::fdatasync, int, (int fd), (fd))                                      \
  X(Syncfs, "syncfs", ::syncfs, int, (int fd), (fd))                                               \
  X(Chmod, "chmod", ::chmod, int, (const char* path, mode_t mode), (path, mode))                   \
  X(Umask, "umask", ::umask, mode_t, (mode_t mask), (mask))

// Calls through these take the original unless a test replaced it.
#define CAMERA_SYSTEM_CALL_API
#include "platform/system_call_forwarders.inc"

}  // namespace platform::posix

// The typed replacements, for every file that sees the calls.
#include "platform/system_calls.h"
