// Runs a helper program as a second process, for tests that need one.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

class ChildProcess {
public:
  // Starts program with the arguments; its standard output comes back through a pipe.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
  ~ChildProcess();  // kills and reaps the child if it is still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Reads standard output until a line equal to expected, false on end of output or timeout.
  bool WaitForLine(const std::string& expected, int timeoutMilliseconds);
  void Kill();  // SIGKILL
  // Waits for the child and returns its exit code, or 128 + signal number.
  int Wait();

private:
  int pid_ = -1;
  int outputFd_ = -1;
  std::string buffered_;
};

// Path of a program built beside the tests (CAMERA_TEST_BINARY_DIR, else the test's folder).
std::string BuiltProgram(const std::string& relativePath);

}  // namespace testing_support
