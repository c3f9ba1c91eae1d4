// Building a Windows command line for CreateProcess, for the tests' child processes: the quoting
// camhost itself uses, so that tests start children exactly as it does.
#pragma once

#include "platform/command_line_win32.h"

namespace testing_support {

using platform::win32::CommandLine;
using platform::win32::QuotedArgument;

}  // namespace testing_support
