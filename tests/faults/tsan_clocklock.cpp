// For ThreadSanitizer runs, loaded with LD_PRELOAD by the tsan test preset: glibc's
// pthread_mutex_clocklock, which ThreadSanitizer (GCC 12, LLVM 14) does not intercept, reported to
// it as a lock. Without it ThreadSanitizer never sees the camera lock taken, calls each release
// an unlock of an unlocked mutex, and misses the order the lock gives.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sanitizer/tsan_interface.h>
#include <time.h>

namespace {

using ClockLock = int (*)(pthread_mutex_t*, clockid_t, const struct timespec*);

ClockLock Real() {
  static const ClockLock real =
      reinterpret_cast<ClockLock>(dlsym(RTLD_NEXT, "pthread_mutex_clocklock"));
  return real;
}

// The camera lock is recursive; one set up by another process was never seen being created here.
constexpr unsigned kFlags = __tsan_mutex_write_reentrant | __tsan_mutex_try_lock;

}  // namespace

extern "C" __attribute__((visibility("default"))) int pthread_mutex_clocklock(
    pthread_mutex_t* mutex, clockid_t clock, const struct timespec* deadline) {
  __tsan_mutex_pre_lock(mutex, kFlags);
  const int result = Real()(mutex, clock, deadline);
  // A robust mutex whose owner died is handed over locked. A thread of this process that died
  // holding it still owns it in ThreadSanitizer's books: they start again (the tsan preset turns
  // off the report of destroying a locked mutex for this).
  if (result == EOWNERDEAD) {
    __tsan_mutex_destroy(mutex, 0);
    __tsan_mutex_create(mutex, __tsan_mutex_write_reentrant);
  }
  const bool locked = result == 0 || result == EOWNERDEAD;
  __tsan_mutex_post_lock(mutex, locked ? kFlags : kFlags | __tsan_mutex_try_lock_failed, 0);
  return result;
}
