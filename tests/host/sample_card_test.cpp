// Where an installed camhost makes its sample card when the environment names no cache folder,
// on a machine shared with another user who plants what it can in /tmp.
#include "host/session/sample_card.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "host/os/host_os.h"
#include "platform/system_calls.h"
#include "platform/system_calls_posix.h"
#include "support/private_mounts.h"
#include "support/second_user.h"

namespace {

constexpr char kUsersHome[] = "/tmp/home-of-the-user";
constexpr char kVictimsPhotos[] = "/tmp/photos-of-the-user";

// Set by each case before the lookup; a global because the replacement is a plain function pointer
// and cannot capture.
bool homeUsable = true;

// The password database as it is, with this user's home moved to a folder the test made, or to
// one that is not there.
int GetpwuidWithHome(uid_t user, struct passwd* entry, char* buffer, size_t size,
                     struct passwd** found) {
  // Static, because pw_dir still points here after the return, and not const, because pw_dir is a
  // char*. The text has to stay equal to kUsersHome.
  static char usable[] = "/tmp/home-of-the-user";
  static char missing[] = "/nonexistent-camera-test-home";
  const int rc = platform::OriginalSystemCall<platform::SystemCall::kGetpwuidR>()(
      user, entry, buffer, size, found);
  // Other users' entries, and lookups that fail or find nobody, pass through unchanged.
  if (rc == 0 && *found != nullptr && user == geteuid()) {
    entry->pw_dir = homeUsable ? usable : missing;
  }
  return rc;
}

// The umask trims mkdir's mode (0777 under 022 becomes 0755), so chmod sets it exactly. Fails when
// the folder already exists.
bool OwnFolder(const std::string& path, mode_t mode) {
  return mkdir(path.c_str(), mode) == 0 && chmod(path.c_str(), mode) == 0;
}

// Each case builds the user's folders, lets the second user plant something, then asks for the
// cache folder and makes the card there. The outcome comes back as a number.
TEST(SampleCardPlace, PrivateFolderOfTheUsersOwnWithNoLinkFollowed) {
  if (!testing_support::CanRunAsSecondUser()) GTEST_SKIP() << "needs root to switch to nobody";
  enum class Plant { kLinkToThePhotos, kOpenFolderAtTheFallback, kLinkAtTheFallback };
  struct Case {
    const char* what;
    bool home;
    bool runtimeFolder;  // /run/user/UID, the user's own
    Plant plant;
    const char* expected;  // the card's folder, or nullptr for a refusal
  };
  const std::string self = std::to_string(geteuid());
  const std::string inHome = std::string(kUsersHome) + "/.cache/camhost/sample-card";
  const std::string inRuntime = "/run/user/" + self + "/.cache/camhost/sample-card";
  const std::string fallback = "/tmp/.cache-" + self;
  const std::string inFallback = fallback + "/camhost/sample-card";
  // In order of preference: the home, the runtime folder, then /tmp. The last two cases leave only
  // a fallback that the other user already holds, which must be refused.
  const Case cases[] = {
      {"the home of the password database", true, true, Plant::kLinkToThePhotos, inHome.c_str()},
      {"no home: the runtime folder", false, true, Plant::kLinkToThePhotos, inRuntime.c_str()},
      {"neither: a fresh folder in /tmp", false, false, Plant::kLinkToThePhotos,
       inFallback.c_str()},
      {"neither, and another user's folder there", false, false, Plant::kOpenFolderAtTheFallback,
       nullptr},
      {"neither, and another user's link there", false, false, Plant::kLinkAtTheFallback, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The callback returns 70 or 71 when the setup fails, 1 when the photo is gone, 2 or 3 for a
    // wrong refusal case, 4 or 5 for a wrong card folder, and 0 when all holds.
    const int result = testing_support::InPrivateTmpAndRun([&] {
      // Any of these left from the caller's environment could decide the folder instead of the
      // case.
      unsetenv("HOME");
      unsetenv("XDG_CACHE_HOME");
      unsetenv("XDG_RUNTIME_DIR");
      const std::string runtime = "/run/user/" + self;
      const std::string photo = std::string(kVictimsPhotos) + "/DCIM/100PHOTO/IMG_0001.JPG";
      if (!OwnFolder(kUsersHome, 0700) || !OwnFolder(kVictimsPhotos, 0700) ||
          !OwnFolder(std::string(kVictimsPhotos) + "/DCIM", 0700) ||
          !OwnFolder(std::string(kVictimsPhotos) + "/DCIM/100PHOTO", 0700) ||
          !std::ofstream(photo).put('x') || mkdir("/run/user", 0755) != 0 ||
          (c.runtimeFolder && !OwnFolder(runtime, 0700))) {
        return 70;
      }
      // The other user's doing: the place camhost once used, and the fallback, led elsewhere.
      const int planted = testing_support::RunAsSecondUser([&] {
        // Open to everyone, so access rights alone would not stop the card from being made there.
        if (c.plant == Plant::kOpenFolderAtTheFallback) return OwnFolder(fallback, 0777) ? 0 : 1;
        if (c.plant == Plant::kLinkAtTheFallback) {
          // The link leads to an existing, writable folder, so following it would work and show up
          // as result 2.
          return OwnFolder("/tmp/its-own", 0777) && symlink("/tmp/its-own", fallback.c_str()) == 0
                     ? 0
                     : 1;
        }
        // Used by the cases that expect success: the card has to be made elsewhere, with the
        // photos untouched.
        return OwnFolder("/tmp/camhost", 0777) &&
                       symlink(kVictimsPhotos, "/tmp/camhost/sample-card") == 0
                   ? 0
                   : 1;
      });
      if (planted != 0) return 71;
      // The flag and the replacement both come before UserCacheFolder, so that it sees the case's
      // home and not the machine's.
      homeUsable = c.home;
      platform::ReplaceSystemCall<platform::SystemCall::kGetpwuidR>(&GetpwuidWithHome);

      const std::string folder = host::UserCacheFolder() + "/camhost/sample-card";
      std::string error;
      const bool made = host::EnsureSampleCard(folder, "/bin/true", error);
      std::fprintf(stderr, "card folder %s: %s\n", folder.c_str(), made ? "made" : error.c_str());
      struct stat status;
      if (lstat(photo.c_str(), &status) != 0) return 1;  // the user's photos are still there
      if (c.expected == nullptr) {
        if (made) return 2;
        // The refusal has to name both the folder and its owner, the second user.
        if (error.find(fallback) == std::string::npos ||
            error.find("nobody") == std::string::npos) {
          return 3;
        }
        return 0;
      }
      if (!made || folder != c.expected) return 4;
      // Every folder on the way from the cache folder is a real folder of the user's alone.
      for (std::string path = folder; path.size() > std::string(c.expected).size() -
                                                        std::string("/camhost/sample-card").size();
           path = path.substr(0, path.rfind('/'))) {
        // lstat does not follow a link, so one on the way fails S_ISDIR. The loop bound drops the
        // 20 characters of /camhost/sample-card: for /tmp/.cache-0 it checks sample-card and
        // camhost, then stops at the cache folder's own 13 characters.
        if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
            status.st_uid != geteuid()) {
          return 5;
        }
      }
      return 0;
    });
    if (result == testing_support::kNoPrivateMounts) GTEST_SKIP() << "no mount namespace to be had";
    EXPECT_EQ(result, 0);
  }
}

TEST(SampleCardPlace, ALinkInPlaceOfTheCardIsNeverServed) {
  // The process id keeps runs at the same time out of each other's folders.
  const std::string base = testing::TempDir() + "sample-card-link-" + std::to_string(getpid());
  ASSERT_TRUE(OwnFolder(base, 0700));
  ASSERT_TRUE(OwnFolder(base + "/camhost", 0700));
  ASSERT_TRUE(OwnFolder(base + "/photos", 0700));
  // The target belongs to this same user, so ownership gives no ground for refusal; only the link
  // itself does. No second user is needed, so this runs without root.
  ASSERT_EQ(symlink((base + "/photos").c_str(), (base + "/camhost/sample-card").c_str()), 0);
  std::string error;
  EXPECT_FALSE(host::EnsureSampleCard(base + "/camhost/sample-card", "/bin/true", error));
  EXPECT_NE(error.find(base + "/camhost/sample-card"), std::string::npos) << error;
  // Removes the link and not its target. The order matters, since rmdir takes only empty folders.
  std::remove((base + "/camhost/sample-card").c_str());
  rmdir((base + "/camhost").c_str());
  rmdir((base + "/photos").c_str());
  rmdir(base.c_str());
}

}  // namespace
