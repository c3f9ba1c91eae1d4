#include "host/import/transfer_failure_reason.h"

namespace host {

std::string TransferFailureReason(camera::TransferFailure cause, int attempt, int attempts) {
  const bool last = attempt >= attempts;
  if (cause == camera::TransferFailure::kStalled) {
    // The plug-in's limit, as every host is told it; a camera that hangs once may hang again, so
    // the picture gets its second try all the same.
    const std::string stalled = "the camera stopped sending it (no data for " +
                                std::to_string(camera::kTransferStallMilliseconds / 1000) + " s)";
    return last ? stalled + "; given up after " + std::to_string(attempts) + " tries, skipped"
                : stalled;
  }
  return last ? "the transfer failed twice; skipped" : "the transfer failed";
}

}  // namespace host
