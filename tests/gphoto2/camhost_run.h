// camhost as a user runs it, as a second process in the environment of the test, with the
// plug-in's test build (which takes a camera lock of the tests' own).
#pragma once

#include <string>
#include <vector>

#include "gphoto2/test_card.h"
#include "support/child_process.h"

namespace gphoto2_test {

struct CamhostRun {
  int exitCode;
  std::string output;  // standard output and standard error together
};

// camhost with the given arguments; its output goes through a file in the folder temp.
inline CamhostRun Camhost(const std::vector<std::string>& arguments, const std::string& temp) {
  const std::string log = temp + "/camhost.log";
  std::vector<std::string> shell = {
      "-c", "\"$0\" \"$@\" >\"$LOG\" 2>&1", testing_support::BuiltProgram("host/camhost"),
      "--plugin", testing_support::BuiltProgram("plugin/for-tests/camera_plugin.so")};
  shell.insert(shell.end(), arguments.begin(), arguments.end());
  ScopedVariable logVariable("LOG", log.c_str());
  testing_support::ChildProcess child("/bin/sh", shell);
  if (!child.started()) return {-1, "camhost did not start"};
  int exitCode = child.Wait();
  std::vector<unsigned char> bytes = ReadFile(log);
  return {exitCode, std::string(bytes.begin(), bytes.end())};
}

}  // namespace gphoto2_test
