// What the importer says of a picture whose transfer failed, from the cause the plug-in gives.
#pragma once

#include <string>

#include "camera_contract.h"

namespace host {

// The reason for a transfer that failed on try `attempt` of `attempts`; the last one says the
// picture is skipped.
std::string TransferFailureReason(camera::TransferFailure cause, int attempt, int attempts);

}  // namespace host
