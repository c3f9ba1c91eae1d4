// Runs camhost as a separate process, the way a user does, with its own environment and input.
#pragma once

#include <map>
#include <memory>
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
  // With onTerminal, standard error is a terminal (a pseudo-terminal this process reads).
  CamhostProcess(const std::vector<std::string>& arguments, const Environment& environment,
                 const std::string& input, bool onTerminal = false);
  ~CamhostProcess();  // kills and reaps the child if it is still running
  CamhostProcess(const CamhostProcess&) = delete;
  CamhostProcess& operator=(const CamhostProcess&) = delete;

  bool started() const;
  // Stops the child where it is, then lets it go on; whatever arrives in between is handled
  // when it goes on.
  void Pause();
  void Resume();
  // What a user's Ctrl+C sends.
  void Interrupt();
  // A signal by number where there are signals; elsewhere what comes nearest, Ctrl+C.
  void Signal(int number);
  // Ends it at once, as a crash or kill -9 does.
  void Kill();
  // Reads both outputs to their end and waits for the exit.
  Outcome Finish();

private:
  struct Child;  // the running program as this system knows it
  std::unique_ptr<Child> child_;
};

std::string CamhostPath();
// The test build of the camera plug-in, which takes a camera lock of the tests' own.
std::string PluginPath();
// camhost's arguments with that plug-in named, unless they name one themselves.
inline std::vector<std::string> WithTestPlugin(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--plugin") return arguments;
  }
  std::vector<std::string> named{"--plugin", PluginPath()};
  named.insert(named.end(), arguments.begin(), arguments.end());
  return named;
}
Outcome RunCamhost(const std::vector<std::string>& arguments, const Environment& environment = {},
                   const std::string& input = "");

// Whether this system can give camhost a terminal for standard error (CamhostProcess onTerminal).
bool TerminalsAvailable();

// A folder on another file system than the system's temporary folder, for downloads that cannot
// be hard-linked into the output; empty when this system has none to offer.
std::string OtherFileSystemFolder();

}  // namespace camhost_test
