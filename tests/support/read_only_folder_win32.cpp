// Windows has no mount namespaces: the tests that need a read-only card skip there.
#include "support/read_only_folder.h"

namespace testing_support {

bool CanMakeReadOnlyFolder() { return false; }

std::optional<std::string> RunWithReadOnlyFolder(const std::string&,
                                                 const std::function<std::string()>&) {
  return std::nullopt;
}

}  // namespace testing_support
