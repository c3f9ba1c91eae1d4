/*
 * Checks loading shared libraries and looking up their exports on Linux, in success and in
 * failure. The tests load by name, ask the handle for a symbol where one is wanted, and read the
 * error's message or number when the result is not ok.
 */
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DynamicLibraryTest, LoadsByNameAndFindsExports) {
  platform::Result<platform::Library, platform::LibraryError> loaded =
      platform::LoadDynamicLibrary("libm.so.6");
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  platform::Result<void*, platform::LibraryError> found =
      platform::FindLibrarySymbol(loaded->get(), "cos");
  ASSERT_TRUE(found.ok()) << found.error().message;
  ASSERT_NE(*found, nullptr);
  // Calling through the pointer shows that it really is cos, whose value at 0 is exactly 1; a
  // non-null address alone would not.
  EXPECT_EQ(reinterpret_cast<double (*)(double)>(*found)(0.0), 1.0);

  platform::Result<void*, platform::LibraryError> missing =
      platform::FindLibrarySymbol(loaded->get(), "camera_no_such_export");
  ASSERT_FALSE(missing.ok());
  // The message has to name the symbol, or a caller could not tell which export was missing.
  EXPECT_NE(missing.error().message.find("camera_no_such_export"), std::string::npos)
      << missing.error().message;
}

TEST(DynamicLibraryTest, MissingLibraryGivesTheLoadersMessage) {
  platform::Result<platform::Library, platform::LibraryError> loaded =
      platform::LoadDynamicLibrary("libcamera_no_such.so");
  ASSERT_FALSE(loaded.ok());
  EXPECT_NE(loaded.error().message.find("libcamera_no_such.so"), std::string::npos)
      << loaded.error().message;
}

TEST(DynamicLibraryTest, BesideThisBinaryTakesOnlyALoadedLibraryOrItsOwnFolders) {
  // This test program holds the C library, loaded under its SONAME.
  platform::Result<platform::Library, platform::LibraryError> loaded =
      platform::LoadLibraryBesideThisBinary("libc.so.6");
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  const platform::Result<void*, platform::LibraryError> strlenFound =
      platform::FindLibrarySymbol(loaded->get(), "strlen");
  ASSERT_TRUE(strlenFound.ok()) << strlenFound.error().message;
  EXPECT_NE(*strlenFound, nullptr);

  platform::Result<platform::Library, platform::LibraryError> missing =
      platform::LoadLibraryBesideThisBinary("libcamera_no_such.so");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message.find("libcamera_no_such.so"), std::string::npos)
      << missing.error().message;

  // An empty name and names with a slash are refused even where the file may exist, since a path
  // could lead out of the binary's own folders.
  for (const char* name : {"", "../libc.so.6", "/lib/x86_64-linux-gnu/libc.so.6", "sub/x.so"}) {
    SCOPED_TRACE(name);
    platform::Result<platform::Library, platform::LibraryError> refused =
        platform::LoadLibraryBesideThisBinary(name);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().nativeError, 0);
  }
}

}  // namespace
