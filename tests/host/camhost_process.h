// Runs camhost as a separate process, the way a user does, with its own environment and input.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace camhost_test {

struct Outcome {
  int exitCode = -1;  // 128 + signal number when a signal ended it
  std::string out;
  std::string err;
};

// Environment changes for the child: a value sets a variable, an empty one removes it.
using Environment = std::map<std::string, std::string>;

class CamhostProcess {
public:
  CamhostProcess(const std::vector<std::string>& arguments, const Environment& environment,
                 const std::string& input);
  ~CamhostProcess();  // kills and reaps the child if it is still running
  CamhostProcess(const CamhostProcess&) = delete;
  CamhostProcess& operator=(const CamhostProcess&) = delete;

  bool started() const { return pid_ > 0; }
  void Signal(int signal);
  // Reads both outputs to their end and waits for the exit.
  Outcome Finish();

private:
  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
};

std::string CamhostPath();
Outcome RunCamhost(const std::vector<std::string>& arguments, const Environment& environment = {},
                   const std::string& input = "");

}  // namespace camhost_test
