// A Windows command line for CreateProcess, built from a program and its arguments so that the
// child's runtime splits it back into the same words.
#pragma once

#include <string>
#include <vector>

namespace host::win32 {

// One argument quoted, with backslashes doubled only where they precede a quote.
inline std::string QuotedArgument(const std::string& word) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

// The program and its arguments, each quoted.
inline std::string CommandLine(const std::string& program,
                               const std::vector<std::string>& arguments) {
  std::string line = QuotedArgument(program);
  for (const std::string& argument : arguments) line += " " + QuotedArgument(argument);
  return line;
}

}  // namespace host::win32
