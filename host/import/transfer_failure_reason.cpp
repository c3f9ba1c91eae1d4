#include "host/import/transfer_failure_reason.h"

namespace host {

std::string TransferFailureReason(camera::TransferFailure cause, int attempt, int attempts) {
  const bool last = attempt >= attempts;
  std::string why;
  switch (cause) {
    case camera::TransferFailure::kStalled:
      // The plug-in's limit, as every host is told it; a camera that hangs once may not the
      // second time, so the picture gets its second try all the same.
      why = "the camera stopped sending it (no data for " +
            std::to_string(camera::kTransferStallMilliseconds / 1000) + " s)";
      break;
    case camera::TransferFailure::kLockBusy:
      why = "the camera lock could not be taken";
      break;
    default:
      return last ? "the transfer failed twice; skipped" : "the transfer failed";
  }
  return last ? why + "; given up after " + std::to_string(attempts) + " tries, skipped" : why;
}

}  // namespace host
