// Runs a step where it may plant and make what it likes in the shared folders: a forked child with
// /tmp and /run of its own (fresh tmpfs in a mount namespace of its own). Only root may, so
// callers skip their test when the result says the system allowed no namespace.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testing_support {

inline constexpr int kNoPrivateMounts = 77;

// The step's result (0..255) from the child, kNoPrivateMounts when the child could not have its
// own /tmp and /run, or -1 when it did not end normally.
inline int InPrivateTmpAndRun(const std::function<int()>& step) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0 ||
        mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) {
      _exit(kNoPrivateMounts);
    }
    _exit(step() & 0xFF);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace testing_support
