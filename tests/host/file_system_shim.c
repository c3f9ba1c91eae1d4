/* Preloaded into camhost by its tests (LD_PRELOAD), for what a test cannot otherwise arrange:
 *   CAMHOST_SHIM_NO_LINKS=1  hard links fail with EXDEV, as between two file systems or on FAT;
 *   CAMHOST_SHIM_FLUSH_LOG=F  the number of flushes (fsync, fdatasync, syncfs) is written to F
 *                             when the process ends.
 * Everything else goes to the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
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
  int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "link");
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

__attribute__((destructor)) static void WriteFlushLog(void) {
  const char* path = getenv("CAMHOST_SHIM_FLUSH_LOG");
  if (path == NULL || path[0] == '\0') return;
  FILE* log = fopen(path, "w");
  if (log == NULL) return;
  fprintf(log, "%d\n", atomic_load(&flushes));
  fclose(log);
}
