/*
 * Starts a program with its standard input and output on pipes, so that a test can wait for a line
 * it prints and tell it to finish by closing its input. The constructor spawns the child and keeps
 * the parent's two pipe ends; WaitForLine reads through a buffer that lasts between calls. Wait
 * reaps the child once and remembers its exit code, and the destructor kills a child that is still
 * running. BuiltProgram finds helper programs in the build tree.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace testing_support {
namespace {

// Sets the descriptor to -1, so a second call does nothing and cannot close a number that has
// since been reused.
void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& workingFolder) {
  int input[2];
  int output[2];
  // A failed pipe or spawn returns early without setting pid_ or the descriptors; the constructor
  // reports no error.
  if (pipe2(input, O_CLOEXEC) != 0) return;
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return;
  }
  std::vector<std::string> words;
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // dup2 clears close-on-exec on the copies, so the child keeps exactly its two pipe ends.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  if (!workingFolder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  }
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop the child's ends: while it held the write end of the output pipe, a read
  // would never see end of file after the child exits.
  close(input[0]);
  close(output[1]);
  if (rc != 0) {
    close(input[1]);
    close(output[0]);
    return;
  }
  pid_ = pid;
  inputFd_ = input[1];
  outputFd_ = output[0];
}

ChildProcess::~ChildProcess() {
  // Kill comes first, or Wait would block for as long as the child runs.
  Kill();
  Wait();
  CloseIfOpen(inputFd_);
  CloseIfOpen(outputFd_);
}

bool ChildProcess::WaitForLine(const std::string& expected, int timeoutMilliseconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  for (;;) {
    // Uses up buffered lines until one matches. Lines before it are dropped, while text after it
    // stays for the next call.
    for (size_t end; (end = buffered_.find('\n')) != std::string::npos;) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      if (line == expected) return true;
    }
    if (outputFd_ < 0) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{outputFd_, POLLIN, 0};
    int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    char chunk[256];
    ssize_t got = read(outputFd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffered_.append(chunk, static_cast<size_t>(got));
  }
}

void ChildProcess::CloseInput() { CloseIfOpen(inputFd_); }

void ChildProcess::Kill() {
  if (pid_ > 0) kill(pid_, SIGKILL);
}

int ChildProcess::Wait() {
  if (pid_ <= 0) return exitCode_;
  int status = 0;
  pid_t reaped;
  do {
    reaped = waitpid(pid_, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  // Cleared once reaped, so a later Kill cannot hit a process that was given the same ID.
  pid_ = -1;
  if (reaped < 0) return exitCode_ = -1;
  // A child ended by a signal gives 128 plus its number, as a shell does: SIGKILL, 9, gives 137.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exitCode_;
}

std::string BuiltProgram(const std::string& relativePath) {
  if (const char* top = std::getenv("CAMERA_TEST_BINARY_DIR"); top != nullptr && *top != '\0') {
    return std::string(top) + "/" + relativePath;
  }
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  std::filesystem::path folder = self.parent_path();
  // Run by hand, a test sits somewhere below the top of the build tree.
  for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
    std::filesystem::path candidate = at / relativePath;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    // The root folder is its own parent, so without this the climb would never end.
    if (at == at.parent_path()) break;
  }
  return (folder / relativePath).string();
}

std::string MutexHolderProgram() { return BuiltProgram("tests/support/mutex_holder"); }

}  // namespace testing_support
