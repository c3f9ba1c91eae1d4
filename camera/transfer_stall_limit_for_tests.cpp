// The test build's stall limit: the milliseconds the test run gives in
// CAMERA_TEST_TRANSFER_STALL_MILLISECONDS, so that camhost's tests of a camera that hangs on a
// picture take a moment; without one (or with one that is not a positive number) the shipped
// limit.
#include <cstdlib>

#include "camera/transfer_stall_limit.h"
#include "camera_contract.h"

namespace camera {

uint32_t TransferStallLimitMilliseconds() {
  const char* given = std::getenv(kTestTransferStallVariable);
  if (given == nullptr || *given == '\0') return kTransferStallMilliseconds;
  char* end = nullptr;
  const unsigned long long milliseconds = std::strtoull(given, &end, 10);
  if (*end != '\0' || milliseconds == 0 || milliseconds > kTransferStallMilliseconds) {
    return kTransferStallMilliseconds;
  }
  return static_cast<uint32_t>(milliseconds);
}

}  // namespace camera
