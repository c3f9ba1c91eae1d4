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

TEST(DynamicLibraryTest, BesideThisBinaryTakesOnlyALoadedLibraryOrItsOwnFolders) {
  // This test program holds the C library, loaded under its SONAME.
  platform::LoadLibraryResult loaded = platform::LoadLibraryBesideThisBinary("libc.so.6");
  ASSERT_TRUE(loaded.library) << loaded.message;
  EXPECT_NE(platform::FindLibrarySymbol(loaded.library.get(), "strlen").address, nullptr);

  platform::LoadLibraryResult missing =
      platform::LoadLibraryBesideThisBinary("libcamera_no_such.so");
  EXPECT_FALSE(missing.library);
  EXPECT_NE(missing.message.find("libcamera_no_such.so"), std::string::npos) << missing.message;

  for (const char* name : {"", "../libc.so.6", "/lib/x86_64-linux-gnu/libc.so.6", "sub/x.so"}) {
    SCOPED_TRACE(name);
    platform::LoadLibraryResult refused = platform::LoadLibraryBesideThisBinary(name);
    EXPECT_FALSE(refused.library);
    EXPECT_NE(refused.nativeError, 0);
  }
}

}  // namespace
