#pragma once
// Compares two picture dates field by field, so that a failure names the field that differs.
#include <gtest/gtest.h>

#include "host/import/exif_date.h"

namespace camhost_test {

// The date and the time of day; where the date came from (`original`) is the caller's to check.
inline void ExpectSameDateAndTime(const host::PictureDate& read,
                                  const host::PictureDate& expected) {
  EXPECT_EQ(read.year, expected.year);
  EXPECT_EQ(read.month, expected.month);
  EXPECT_EQ(read.day, expected.day);
  EXPECT_EQ(read.hour, expected.hour);
  EXPECT_EQ(read.minute, expected.minute);
  EXPECT_EQ(read.second, expected.second);
}

}  // namespace camhost_test
