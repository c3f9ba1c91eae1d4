// How long this build of the plug-in lets a picture's transfer go without data before it gives
// the transfer up. The shipped plug-in uses kTransferStallMilliseconds and nothing in the
// environment moves it; the build the tests load (transfer_stall_limit_for_tests.cpp) takes a
// shorter one from its test run, so that a test of a hanging camera need not sit out the real one.
#pragma once

#include <cstdint>

namespace camera {

// Where the test build's limit comes from.
inline constexpr char kTestTransferStallVariable[] = "CAMERA_TEST_TRANSFER_STALL_MILLISECONDS";

uint32_t TransferStallLimitMilliseconds();

}  // namespace camera
