// Runs a step as another user: a forked child switched to the unprivileged user "nobody". Only
// root can switch, so callers skip their test when CanRunAsSecondUser() is false.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testing_support {

inline bool CanRunAsSecondUser() { return geteuid() == 0 && getpwnam("nobody") != nullptr; }

// The step's result (0..255) from the child, or -1 when the child could not become "nobody".
inline int RunAsSecondUser(const std::function<int()>& step) {
  const struct passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) return -1;
  const uid_t user = nobody->pw_uid;
  const gid_t group = nobody->pw_gid;
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0) _exit(255);
    _exit(step() & 0xFF);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  const int code = WEXITSTATUS(status);
  return code == 255 ? -1 : code;
}

}  // namespace testing_support
