// Why the calling thread's last transfer failed, for hosts that tell their user: a camera that
// hung on the picture is worth saying apart from one that raised an error.
#include "camera_contract.h"
#include "catalogue/transfer_failure.h"
#include "host_types.h"

extern "C" CAMERA_PLUGIN_API int CameraPluginTransferFailure() {
  return static_cast<int>(catalogue::LastTransferFailure());
}
