// The module through its entry against a camera on USB, over PTP: libgphoto2's ptp2 driver and its
// virtual camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gphoto2/module_driver.h"
#include "gphoto2/virtual_ptp_camera.h"

namespace gphoto2_test {
namespace {

using PtpModuleTest = VirtualPtpCameraTest;

TEST_F(PtpModuleTest, ListsEveryPictureOnceAndHandsOverItsBytes) {
  ModuleDriver driver;
  std::vector<Child> children = driver.Children();
  ASSERT_FALSE(children.empty());
  children.pop_back();  // the trailing child
  std::vector<std::string> listed;
  for (const Child& child : children) listed.push_back(child.name);
  std::vector<std::string> expected;
  for (const CardPicture& picture : card.pictures()) expected.push_back(picture.name);
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);

  for (const CardPicture& picture : card.pictures()) {
    auto child = std::find_if(children.begin(), children.end(),
                              [&](const Child& c) { return c.name == picture.name; });
    ASSERT_NE(child, children.end()) << picture.name;
    EXPECT_EQ(driver.ImageFile(child->id), ReadFile(card.PathOf(picture))) << picture.name;
  }
}

}  // namespace
}  // namespace gphoto2_test
