// Why the calling thread's last thumbnail or image transfer failed, kept for the plug-in's export
// (CAMERA_TRANSFER_FAILURE_EXPORT): the host interfaces return only null or -1.
#pragma once

#include "camera_contract.h"

namespace catalogue {

// Per thread, as errno is: a host asks right after the call that failed, on the same thread, and
// another thread's transfer in between must not answer for it.
camera::TransferFailure LastTransferFailure();
void SetLastTransferFailure(camera::TransferFailure failure);

}  // namespace catalogue
