// The shipped plug-in's stall limit: the one every host is told of in camera_contract.h.
#include "camera/transfer_stall_limit.h"

#include "camera_contract.h"

namespace camera {

uint32_t TransferStallLimitMilliseconds() { return kTransferStallMilliseconds; }

}  // namespace camera
