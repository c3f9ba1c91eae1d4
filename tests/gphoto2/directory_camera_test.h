// A test whose camera is the test card, served by libgphoto2's "Directory Browse" driver, with the
// temporary files of what it runs kept in a folder of its own.
#pragma once

#include <gtest/gtest.h>

#include "gphoto2/test_card.h"
#include "modules/gphoto2/gphoto2_module.h"
#include "support/temp_folder.h"

namespace gphoto2_test {

class DirectoryCameraTest : public ::testing::Test {
protected:
  TestCard card;
  testing_support::TempFolder temp;
  ScopedVariable model{gphoto2_module::kModelVariable, "Directory Browse"};
  ScopedVariable port{gphoto2_module::kPortVariable, card.Port().c_str()};
  ScopedVariable tmp{"TMP", temp.path().c_str()};
};

}  // namespace gphoto2_test
