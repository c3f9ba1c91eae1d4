// Building a Windows command line for CreateProcess, for the tests' child processes: the quoting
// camhost itself uses, so that tests start children exactly as it does.
#pragma once

#include "host/os/command_line_win32.h"

namespace testing_support {

using host::win32::CommandLine;
using host::win32::QuotedArgument;

}  // namespace testing_support
