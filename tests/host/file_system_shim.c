/* Preloaded into camhost by its tests (LD_PRELOAD), for what a test cannot otherwise arrange:
 *   CAMHOST_SHIM_NO_LINKS=1  hard links fail with EXDEV, as between two file systems or on FAT;
 *   CAMHOST_SHIM_FLUSH_LOG=F  the number of flushes (fsync, fdatasync, syncfs) is written to F
 *                             when the process ends;
 *   CAMHOST_SHIM_CORRUPT_READS=P  reads from the file at path P (opened by that very path) come
 *                             back with their first byte changed, as from a failing disk;
 *   CAMHOST_SHIM_NAME_TAKEN=1  just before the first rename that must not replace, a copy of its
 *                             file appears under its new name, as saved there by another import.
 * Everything else goes to the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#define SHIM_EXPORT __attribute__((visibility("default")))

static atomic_int flushes;

static int LinksRefused(void) {
  const char* value = getenv("CAMHOST_SHIM_NO_LINKS");
  return value != NULL && value[0] == '1';
}

SHIM_EXPORT int link(const char* from, const char* to) {
  if (LinksRefused()) {
    errno = EXDEV;
    return -1;
  }
  int (*real)(const char*, const char*) =
      (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "link");
  return real(from, to);
}

SHIM_EXPORT int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  if (LinksRefused()) {
    errno = EXDEV;
    return -1;
  }
  int (*real)(int, const char*, int, const char*, int) =
      (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
  return real(fromFolder, from, toFolder, to, flags);
}

SHIM_EXPORT int fsync(int fd) {
  atomic_fetch_add(&flushes, 1);
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  return real(fd);
}

SHIM_EXPORT int fdatasync(int fd) {
  atomic_fetch_add(&flushes, 1);
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  return real(fd);
}

SHIM_EXPORT int syncfs(int fd) {
  atomic_fetch_add(&flushes, 1);
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "syncfs");
  return real(fd);
}

/* The descriptors open on the corrupted path; a small table is enough for one path. */
#define SHIM_TRACKED 64
static atomic_int corrupted[SHIM_TRACKED];
static atomic_int trackedCount;

static void Track(const char* path, int fd) {
  const char* target = getenv("CAMHOST_SHIM_CORRUPT_READS");
  if (fd < 0 || target == NULL || target[0] == '\0' || strcmp(path, target) != 0) return;
  int slot = atomic_fetch_add(&trackedCount, 1);
  if (slot < SHIM_TRACKED) atomic_store(&corrupted[slot], fd + 1);
}

static int Corrupted(int fd) {
  int count = atomic_load(&trackedCount);
  for (int i = 0; i < count && i < SHIM_TRACKED; ++i) {
    if (atomic_load(&corrupted[i]) == fd + 1) return 1;
  }
  return 0;
}

static void Untrack(int fd) {
  int count = atomic_load(&trackedCount);
  for (int i = 0; i < count && i < SHIM_TRACKED; ++i) {
    int expected = fd + 1;
    atomic_compare_exchange_strong(&corrupted[i], &expected, 0);
  }
}

SHIM_EXPORT int close(int fd) {
  Untrack(fd);
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "close");
  return real(fd);
}

/* The C library's own close inside fclose goes past the one above. */
SHIM_EXPORT int fclose(FILE* file) {
  if (file != NULL) Untrack(fileno(file));
  int (*real)(FILE*) = (int (*)(FILE*))dlsym(RTLD_NEXT, "fclose");
  return real(file);
}

#define SHIM_OPEN(name)                                                                           \
  SHIM_EXPORT int name(const char* path, int flags, ...) {                                        \
    va_list rest;                                                                                 \
    va_start(rest, flags);                                                                        \
    mode_t mode = (mode_t)va_arg(rest, int);                                                      \
    va_end(rest);                                                                                 \
    int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #name); \
    int fd = real(path, flags, mode);                                                             \
    Track(path, fd);                                                                              \
    return fd;                                                                                    \
  }
SHIM_OPEN(open)
SHIM_OPEN(open64)

#define SHIM_OPENAT(name)                                              \
  SHIM_EXPORT int name(int folder, const char* path, int flags, ...) { \
    va_list rest;                                                      \
    va_start(rest, flags);                                             \
    mode_t mode = (mode_t)va_arg(rest, int);                           \
    va_end(rest);                                                      \
    int (*real)(int, const char*, int, ...) =                          \
        (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, #name);  \
    int fd = real(folder, path, flags, mode);                          \
    Track(path, fd);                                                   \
    return fd;                                                         \
  }
SHIM_OPENAT(openat)
SHIM_OPENAT(openat64)

#define SHIM_FOPEN(name)                                                \
  SHIM_EXPORT FILE* name(const char* path, const char* mode) {          \
    FILE* (*real)(const char*, const char*) =                           \
        (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, #name); \
    FILE* file = real(path, mode);                                      \
    if (file != NULL) Track(path, fileno(file));                        \
    return file;                                                        \
  }
SHIM_FOPEN(fopen)
SHIM_FOPEN(fopen64)

SHIM_EXPORT ssize_t read(int fd, void* buffer, size_t size) {
  ssize_t (*real)(int, void*, size_t) = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  ssize_t got = real(fd, buffer, size);
  if (got > 0 && Corrupted(fd)) ((unsigned char*)buffer)[0] ^= 0x5a;
  return got;
}

static atomic_int nameTaken;

/* The whole of one file into a new one; nothing when the new name exists. */
static void CopyFile(const char* from, const char* to) {
  int source = open(from, O_RDONLY | O_CLOEXEC);
  if (source < 0) return;
  int target = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (target >= 0) {
    char buffer[65536];
    ssize_t got;
    while ((got = read(source, buffer, sizeof buffer)) > 0) {
      if (write(target, buffer, (size_t)got) != got) break;
    }
    close(target);
  }
  close(source);
}

SHIM_EXPORT int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                          unsigned int flags) {
  const char* value = getenv("CAMHOST_SHIM_NAME_TAKEN");
  if (value != NULL && value[0] == '1' && (flags & RENAME_NOREPLACE) != 0 &&
      fromFolder == AT_FDCWD && toFolder == AT_FDCWD && atomic_exchange(&nameTaken, 1) == 0) {
    CopyFile(from, to);
  }
  int (*real)(int, const char*, int, const char*, unsigned int) =
      (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
  return real(fromFolder, from, toFolder, to, flags);
}

__attribute__((destructor)) static void WriteFlushLog(void) {
  const char* path = getenv("CAMHOST_SHIM_FLUSH_LOG");
  if (path == NULL || path[0] == '\0') return;
  FILE* log = fopen(path, "w");
  if (log == NULL) return;
  fprintf(log, "%d\n", atomic_load(&flushes));
  fclose(log);
}
