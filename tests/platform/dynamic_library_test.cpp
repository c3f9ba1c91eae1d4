#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DynamicLibraryTest, LoadsByNameAndFindsExports) {
  platform::LoadLibraryResult loaded = platform::LoadDynamicLibrary("libm.so.6");
  ASSERT_TRUE(loaded.library) << loaded.message;
  platform::FindSymbolResult found = platform::FindLibrarySymbol(loaded.library.get(), "cos");
  ASSERT_NE(found.address, nullptr) << found.message;
  EXPECT_EQ(reinterpret_cast<double (*)(double)>(found.address)(0.0), 1.0);

  platform::FindSymbolResult missing =
      platform::FindLibrarySymbol(loaded.library.get(), "camera_no_such_export");
  EXPECT_EQ(missing.address, nullptr);
  EXPECT_NE(missing.message.find("camera_no_such_export"), std::string::npos) << missing.message;
}

TEST(DynamicLibraryTest, MissingLibraryGivesTheLoadersMessage) {
  platform::LoadLibraryResult loaded = platform::LoadDynamicLibrary("libcamera_no_such.so");
  EXPECT_FALSE(loaded.library);
  EXPECT_NE(loaded.message.find("libcamera_no_such.so"), std::string::npos) << loaded.message;
}

}  // namespace
