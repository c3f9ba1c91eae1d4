// Runs a step in a forked child that sees one folder read-only, as a write-protected card in a
// reader is: a read-only bind mount in a mount namespace of the child's own, so nothing outside
// the child ever sees it and nothing is left mounted when the child ends. Root ignores file modes
// but not a read-only mount, so this holds for tests run as root too.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace testing_support {

// Whether this system and user can make a folder read-only for a child (root on Linux); callers
// skip their test when not.
bool CanMakeReadOnlyFolder();

// What the step returned, written back by the child; nothing when the folder could not be made
// read-only or the child did not finish.
std::optional<std::string> RunWithReadOnlyFolder(const std::string& folder,
                                                 const std::function<std::string()>& step);

}  // namespace testing_support
