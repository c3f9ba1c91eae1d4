// A camera on USB as libgphoto2's ptp2 driver talks to it: libgphoto2's own virtual PTP camera
// (a Nikon D750 on port "usb:001,001", the only camera on its virtual USB), serving the test's
// card from storage "/store_00010001". The test's process must run with the virtual camera's
// libgphoto2 (tests registered with camera_ptp_test do). Deleting on it is virtual: the files stay
// in the card folder, and the camera forgets them when it is opened again.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "gphoto2/test_card.h"
#include "modules/gphoto2/gphoto2_module.h"
#include "support/temp_folder.h"

namespace gphoto2_test {

inline constexpr const char kVirtualStorage[] = "/store_00010001";
inline constexpr const char kVirtualModel[] = "Nikon DSC D750";
inline constexpr const char kVirtualPort[] = "usb:001,001";
// The virtual camera reads the folder it serves from this variable when it is opened.
inline constexpr const char kVirtualCardVariable[] = "VCAMERA_DIR";

// The camera's path of a picture of the card.
inline std::string CameraPathOf(const CardPicture& picture) {
  return std::string(kVirtualStorage) + "/" + picture.relativePath;
}

class VirtualPtpCameraTest : public ::testing::Test {
protected:
  // The test card in DCIM, as a camera keeps it.
  TestCard card{"DCIM"};
  testing_support::TempFolder temp;
  ScopedVariable served{kVirtualCardVariable, card.root().c_str()};
  // Detected as a camera on USB is, by neither model nor port.
  ScopedVariable model{gphoto2_module::kModelVariable, nullptr};
  ScopedVariable port{gphoto2_module::kPortVariable, nullptr};
  ScopedVariable tmp{"TMP", temp.path().c_str()};
};

}  // namespace gphoto2_test
