// Runs a helper program as a second process, for tests that need one.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

class ChildProcess {
public:
  // Starts program with the arguments; its standard input and output are pipes to this process.
  // It runs in workingFolder when one is given, else in this process's folder.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& workingFolder = {});
  ~ChildProcess();  // kills and reaps the child if it is still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0 || exitCode_ >= 0; }
  // Reads standard output until a line equal to expected, false on end of output or timeout.
  bool WaitForLine(const std::string& expected, int timeoutMilliseconds);
  // Closes the child's standard input: it reads end of file.
  void CloseInput();
  void Kill();  // SIGKILL
  // Waits for the child and returns its exit code, or 128 + signal number; -1 when it never
  // started.
  int Wait();

private:
  int pid_ = -1;
  int exitCode_ = -1;
  int inputFd_ = -1;
  int outputFd_ = -1;
  std::string buffered_;
};

// Path of a program built in this build tree, given relative to its top: under
// CAMERA_TEST_BINARY_DIR when set (CTest sets it), else found by walking up from the test's folder.
std::string BuiltProgram(const std::string& relativePath);

// The second program that takes a named mutex: `mutex_holder NAME MODE MS`, prints "locked" once
// it owns the mutex; MODE hold (release after MS ms), die (die holding it after MS ms) or wait
// (release at end of standard input).
std::string MutexHolderProgram();

}  // namespace testing_support
