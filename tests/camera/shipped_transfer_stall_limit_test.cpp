// The shipped plug-in's stall limit, linked alone: nothing in the environment moves it, so a user's
// stray variable never makes a hung camera give up sooner or later than every host is told.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "camera/transfer_stall_limit.h"
#include "camera_contract.h"

namespace {

TEST(ShippedTransferStallLimitTest, IgnoresTheTestBuildsVariable) {
  for (const char* given : {"250", "1", "30000"}) {
    SCOPED_TRACE(given);
    ASSERT_EQ(setenv(camera::kTestTransferStallVariable, given, 1), 0);
    EXPECT_EQ(camera::TransferStallLimitMilliseconds(), camera::kTransferStallMilliseconds);
  }
  unsetenv(camera::kTestTransferStallVariable);
  EXPECT_EQ(camera::TransferStallLimitMilliseconds(), 30000u);
}

}  // namespace
