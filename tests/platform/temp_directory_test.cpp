/*
 * Checks which folder is chosen for temporary files from three environment variables, with /tmp as
 * the last resort, and that reading a variable keeps empty apart from unset. The environment
 * belongs to the whole process, so a guard object saves the variables before a test changes them
 * and restores them when it ends.
 */
#include "platform/temp_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/environment.h"

namespace {

constexpr const char* kVariables[] = {"TMP", "TEMP", "TMPDIR"};

// Puts the three variables back as they were when the test started.
class SavedEnvironment {
public:
  SavedEnvironment() {
    for (size_t i = 0; i < 3; ++i) saved_[i] = platform::GetEnvironmentVariable(kVariables[i]);
  }
  // Runs even when a failed ASSERT leaves the test early. A variable that was unset is removed
  // again, not left as an empty string.
  ~SavedEnvironment() {
    for (size_t i = 0; i < 3; ++i) Set(kVariables[i], saved_[i]);
  }
  static void Set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      // The final 1 lets setenv overwrite an existing value; with 0 the earlier case's value would
      // stay.
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

private:
  std::optional<std::string> saved_[3];
};

TEST(TempDirectoryTest, TmpThenTempThenTmpdirWithEmptyCountingAsUnset) {
  using Value = std::optional<std::string>;
  struct Case {
    Value tmp, temp, tmpdir;
    const char* expected;
  };
  const Value unset;
  const Case cases[] = {
      {unset, unset, unset, "/tmp"}, {"/a", "/b", "/c", "/a"},     {unset, "/b", "/c", "/b"},
      {"", "/b", "/c", "/b"},        {unset, unset, "/c", "/c"},   {"", "", "/c", "/c"},
      {"", "", "", "/tmp"},          {"/a/", unset, unset, "/a/"},
  };
  SavedEnvironment saved;
  for (const Case& c : cases) {
    // c refers into the array, so the pointer difference is the index of the case, from 0.
    SCOPED_TRACE(std::to_string(&c - cases));
    SavedEnvironment::Set("TMP", c.tmp);
    SavedEnvironment::Set("TEMP", c.temp);
    SavedEnvironment::Set("TMPDIR", c.tmpdir);
    EXPECT_EQ(platform::UserTempDirectory(), c.expected);
  }
}

TEST(TempDirectoryTest, EnvironmentTellsEmptyFromUnset) {
  SavedEnvironment saved;
  SavedEnvironment::Set("TMP", "");
  EXPECT_EQ(platform::GetEnvironmentVariable("TMP"), std::optional<std::string>(""));
  SavedEnvironment::Set("TMP", std::nullopt);
  EXPECT_EQ(platform::GetEnvironmentVariable("TMP"), std::nullopt);
  EXPECT_EQ(platform::PathSeparator(), '/');
}

}  // namespace
