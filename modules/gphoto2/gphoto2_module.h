// The camera module over libgphoto2: the shared library "e300.dll" with its one export MaidEntry.
// Programs linked against it (the tests, camhost) share one instance with the plug-in, whose load
// of "e300.dll" finds the library already loaded under that name.
#pragma once

#include <stdint.h>

#include "camera_module.h"

#ifdef __cplusplus
extern "C" {
#endif

// Errors come back as C++ exceptions (std::runtime_error) thrown out of this function.
__attribute__((visibility("default"))) Word MaidEntry(uint32_t command, Word object, Word data);

#ifdef __cplusplus
}  // extern "C"
#endif

#ifdef __cplusplus
namespace gphoto2_module {

// libgphoto2's model name ("Directory Browse", "Nikon DSC D90 (PTP mode)") and port path
// ("usb:001,005", "disk:/media/card"). Unset: the first camera libgphoto2 detects.
inline constexpr const char kModelVariable[] = "CAMERA_GPHOTO2_MODEL";
inline constexpr const char kPortVariable[] = "CAMERA_GPHOTO2_PORT";
// Tests only: a file whose appearance makes the module send its text to the camera as a PTP
// operation (GphotoCamera::SendTestOpcodeIfAsked).
inline constexpr const char kTestOpcodeFileVariable[] = "CAMERA_GPHOTO2_TEST_OPCODE_FILE";
// Tests only: a file whose presence at the start of a picture's transfer drops the connection to
// the camera there, as unplugging it would (GphotoCamera::Stream).
inline constexpr const char kTestUnplugFileVariable[] = "CAMERA_GPHOTO2_TEST_UNPLUG_FILE";

// The module's one child, the camera source, and the source's trailing child that is not a
// picture (the plug-in lists count - 1 children).
inline constexpr int32_t kSourceChildId = 1;
inline constexpr int32_t kTrailingChildId = 0;

// Piece sizes of the data callback: one call per idle command.
inline constexpr size_t kImagePieceBytes = 512 * 1024;
inline constexpr size_t kThumbnailPieceBytes = CAMERA_THUMBNAIL_WIDTH * 3 * 16;

}  // namespace gphoto2_module
#endif
