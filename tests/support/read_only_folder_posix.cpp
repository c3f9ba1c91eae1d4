/*
 * Forks a child that remounts the folder read-only in its own mount namespace, runs the step there
 * and sends the returned string back through a pipe. The parent reads to end of file, then reaps
 * the child and accepts the report only on exit code 0.
 */
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/read_only_folder.h"

namespace testing_support {

bool CanMakeReadOnlyFolder() { return geteuid() == 0; }

std::optional<std::string> RunWithReadOnlyFolder(const std::string& folder,
                                                 const std::function<std::string()>& step) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return std::nullopt;
  pid_t child = fork();
  if (child < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    close(pipeEnds[0]);
    // Mounts are made private first so that none spreads to the parent's namespace. The folder is
    // bound, then remounted, because a plain bind ignores MS_RDONLY.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      _exit(1);
    }
    const std::string report = step();
    for (size_t sent = 0; sent < report.size();) {
      const ssize_t wrote = write(pipeEnds[1], report.data() + sent, report.size() - sent);
      if (wrote <= 0) _exit(1);
      sent += static_cast<size_t>(wrote);
    }
    _exit(0);
  }
  // With this end open, the read below would never see end of file.
  close(pipeEnds[1]);
  std::string report;
  char buffer[4096];
  // Reading comes before waitpid: a child with a report larger than the pipe holds would block in
  // write and never exit.
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
    report.append(buffer, static_cast<size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return report;
}

}  // namespace testing_support
