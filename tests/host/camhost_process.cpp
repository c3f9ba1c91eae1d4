/*
 * Starts camhost with posix_spawn, its standard streams tied to pipes or, for standard error on
 * request, a pseudo-terminal, then collects its output and exit code. The constructor does all the
 * starting and feeds the input; a failure there leaves the pid at -1, which the signalling methods
 * and the destructor check before they act. Finish drains both outputs before it reaps the child,
 * then gives up the pid.
 */
#include "host/camhost_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/child_process.h"

extern char** environ;

namespace camhost_test {
namespace {

// Inherited entries named in changes are dropped first, so no changed variable appears twice. With
// {"HOME", ""}, HOME=/root is dropped and nothing is added in its place.
std::vector<std::string> ChildEnvironment(const Environment& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    if (!changes.contains(text.substr(0, text.find('=')))) result.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (!value.empty()) result.push_back(name + "=" + value);
  }
  return result;
}

// Resetting to -1 makes a second call harmless, and poll skips negative descriptors.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

struct CamhostProcess::Child {
  // -1 means no child, never started or already reaped. It must not reach kill, where -1 addresses
  // every process the user may signal.
  pid_t pid = -1;
  int outFd = -1;
  int errFd = -1;
};

std::string CamhostPath() { return testing_support::BuiltProgram("host/camhost"); }

std::string PluginPath() {
  return testing_support::BuiltProgram("plugin/for-tests/camera_plugin.so");
}

CamhostProcess::CamhostProcess(const std::vector<std::string>& arguments,
                               const Environment& environment, const std::string& input,
                               bool onTerminal)
    : child_(std::make_unique<Child>()) {
  pid_t& pid = child_->pid;
  int in[2], out[2], err[2];
  // Close-on-exec keeps the child from inheriting in[1], which would stop it from ever seeing the
  // end of its input. The dup2 copies made below do not carry the flag.
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) return;
  if (onTerminal) {
    // The terminal's far end stands for standard error's pipe: read here, written by the child.
    err[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (err[0] < 0 || grantpt(err[0]) != 0 || unlockpt(err[0]) != 0) return;
    err[1] = open(ptsname(err[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (err[1] < 0) return;
  } else if (pipe2(err, O_CLOEXEC) != 0) {
    return;
  }
  std::vector<std::string> words{CamhostPath()};
  const std::vector<std::string> named = WithTestPlugin(arguments);
  words.insert(words.end(), named.begin(), named.end());
  std::vector<char*> argv;
  // These pointers reach into words, which must stay unchanged until the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = ChildEnvironment(environment);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // A process of its own, so that a terminal's Ctrl+C meant for the test runner misses it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  int rc = posix_spawn(&pid, words[0].c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // Reading reports the end only once every write end is closed, so Finish would wait forever if
  // this process kept its copies.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  child_->outFd = out[0];
  child_->errFd = err[0];
  if (rc != 0) pid = -1;
  // The input is small; the pipe holds it all, and closing it gives the child its end.
  if (pid > 0 && !input.empty()) {
    ssize_t ignored = write(in[1], input.data(), input.size());
    (void)ignored;
  }
  close(in[1]);
}

CamhostProcess::~CamhostProcess() {
  if (child_->pid > 0) {
    // SIGKILL also ends a child stopped by Pause, so the wait below returns.
    kill(child_->pid, SIGKILL);
    waitpid(child_->pid, nullptr, 0);
  }
  CloseFd(child_->outFd);
  CloseFd(child_->errFd);
}

bool CamhostProcess::started() const { return child_->pid > 0; }

void CamhostProcess::Pause() {
  if (child_->pid > 0) kill(child_->pid, SIGSTOP);
}

void CamhostProcess::Resume() {
  if (child_->pid > 0) kill(child_->pid, SIGCONT);
}

void CamhostProcess::Interrupt() {
  if (child_->pid > 0) kill(child_->pid, SIGINT);
}

void CamhostProcess::Signal(int number) {
  if (child_->pid > 0) kill(child_->pid, number);
}

void CamhostProcess::Kill() {
  if (child_->pid > 0) kill(child_->pid, SIGKILL);
}

bool TerminalsAvailable() { return true; }

Outcome CamhostProcess::Finish() {
  Child& child = *child_;
  Outcome outcome;
  std::string* targets[] = {&outcome.out, &outcome.err};
  int* fds[] = {&child.outFd, &child.errFd};
  while (child.outFd >= 0 || child.errFd >= 0) {
    // Watching both keeps the child from blocking on one full pipe while the other is read.
    pollfd polls[2] = {{child.outFd, POLLIN, 0}, {child.errFd, POLLIN, 0}};
    if (poll(polls, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (*fds[i] < 0 || polls[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = read(*fds[i], buffer, sizeof buffer);
      if (got > 0) {
        targets[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // End of file, or an error such as the EIO Linux gives once a terminal's other end is
        // closed.
        CloseFd(*fds[i]);
      }
    }
  }
  if (child.pid > 0) {
    int status = 0;
    if (waitpid(child.pid, &status, 0) == child.pid) {
      // An exit with 2 gives 2; a death by SIGKILL, signal 9, gives 137.
      outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Once reaped, the number may be reused, so the destructor must not signal it.
    child.pid = -1;
  }
  return outcome;
}

Outcome RunCamhost(const std::vector<std::string>& arguments, const Environment& environment,
                   const std::string& input) {
  CamhostProcess process(arguments, environment, input);
  return process.Finish();
}

// Memory, not disk: tmpfs.
std::string OtherFileSystemFolder() { return "/dev/shm"; }

}  // namespace camhost_test
