#include <gtest/gtest.h>

#include "host/import/skip_reason.h"

namespace {

// What the importer says of each try of a picture whose transfer failed, by the plug-in's cause;
// a plug-in that gives no cause (or one this camhost does not know) reads as a plain failure.
TEST(TransferFailureReasonTest, EachCauseSaysWhyAndTheLastTrySaysSkipped) {
  struct Case {
    camera::TransferFailure cause;
    int attempt;
    const char* reason;
  };
  const Case cases[] = {
      {camera::TransferFailure::kStalled, 1, "the camera stopped sending it (no data for 30 s)"},
      {camera::TransferFailure::kStalled, 2,
       "the camera stopped sending it (no data for 30 s); given up after 2 tries, skipped"},
      {camera::TransferFailure::kLockBusy, 1, "the camera lock could not be taken"},
      {camera::TransferFailure::kLockBusy, 2,
       "the camera lock could not be taken; given up after 2 tries, skipped"},
      {camera::TransferFailure::kFailed, 1, "the transfer failed"},
      {camera::TransferFailure::kFailed, 2, "the transfer failed twice; skipped"},
      {static_cast<camera::TransferFailure>(77), 2, "the transfer failed twice; skipped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(host::TransferFailureReason(c.cause, c.attempt, 2), c.reason);
  }
}

}  // namespace
