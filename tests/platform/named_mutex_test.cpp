/*
 * Tests a mutex shared by name between threads and processes, which lives in a lock file inside a
 * folder of the user's own. Tests create or open it by name, wait on the handle and release it,
 * and check from a second thread, a child process or a second user who is kept out. A timeout
 * shows that it is held, kSignalled that it was free and kAbandoned that its owner ended while
 * holding it. StatObject exposes the file's inode, mode and owner, which tell a repair from a
 * replacement, and the fixture unlinks the files of the names it gave out.
 */
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/named_mutex_posix.h"
#include "platform/system_calls.h"
#include "platform/system_calls_posix.h"
#include "support/child_process.h"
#include "support/private_mounts.h"
#include "support/second_user.h"

namespace platform {

// Readable failure messages.
void PrintTo(WaitStatus status, std::ostream* out) {
  // Indexed by the enumerator's number, so the names have to follow the order of WaitStatus.
  static const char* const kNames[] = {"kSignalled", "kAbandoned", "kTimedOut"};
  *out << kNames[static_cast<int>(status)];
}

}  // namespace platform

namespace {

using platform::WaitStatus;
using testing_support::ChildProcess;

constexpr uint32_t kShortWait = 30;
// Long enough never to run out on a loaded machine; a passing test does not wait for it.
constexpr uint32_t kLongWait = 20000;
constexpr int kLineWait = 20000;

// The mutex, free by now, is taken by this thread and let go again.
void ExpectTakenAndLetGo(const platform::NamedMutex& mutex) {
  // Demands kSignalled and not kAbandoned, so this also shows that the last owner released it
  // properly.
  EXPECT_EQ(platform::WaitForNamedMutex(mutex.get(), kLongWait).value(), WaitStatus::kSignalled);
  EXPECT_TRUE(platform::ReleaseNamedMutex(mutex.get()).ok());
}

// A wait from a thread of its own, which is not the owner of anything this thread holds.
WaitStatus WaitAndReleaseOnOtherThread(platform::NamedMutexHandle* mutex, uint32_t timeout) {
  // launch::async forces a new thread. A deferred task would run inside get() on the calling
  // thread, which may own the mutex and would then get in recursively.
  return std::async(std::launch::async,
                    [&] {
                      WaitStatus status = platform::WaitForNamedMutex(mutex, timeout).value();
                      // An abandoned mutex is owned by the waiter too. Without the release, this
                      // thread's end would abandon it again for the next one.
                      if (status == WaitStatus::kSignalled || status == WaitStatus::kAbandoned) {
                        EXPECT_TRUE(platform::ReleaseNamedMutex(mutex).ok());
                      }
                      return status;
                    })
      .get();
}

struct StatusOfObject {
  bool exists = false;
  struct stat status {};
};

std::string LockFilePath(const std::string& mutexName) {
  return platform::posix::LockFolder() + "/" + platform::posix::LockFileName(mutexName.c_str());
}

StatusOfObject StatObject(const std::string& mutexName) {
  StatusOfObject result;
  // lstat shows a link planted at the path as a link; status has meaning only when exists is true.
  result.exists = lstat(LockFilePath(mutexName).c_str(), &result.status) == 0;
  return result;
}

class NamedMutexTest : public ::testing::Test {
protected:
  void TearDown() override {
    // The real calls come back first, because LockFilePath works out the folder again and a
    // replaced call could change the answer.
    platform::ResetSystemCalls();
    for (const std::string& name : names_) {
      unlink(LockFilePath(name).c_str());
    }
  }

  // Unique per test and process, so parallel runs never meet.
  std::string UniqueName(const std::string& tag) {
    // Recorded before anything is created, so the file is removed even if the test stops halfway;
    // unlinking one that never existed merely fails, and the result is ignored.
    names_.push_back("camera-platform-test-" + tag + "-" + std::to_string(getpid()));
    return names_.back();
  }

  platform::NamedMutex Create(const std::string& name) {
    platform::OpenMutexResult created = platform::CreateNamedMutex(name.c_str());
    if (!created.ok()) {
      ADD_FAILURE() << LockFilePath(name) << ": " << created.error().nativeError;
      return nullptr;
    }
    return std::move(created).value();
  }

private:
  std::vector<std::string> names_;
};

TEST_F(NamedMutexTest, OneMutexForEveryHandleAndProcessThatUsesTheName) {
  // Characters that cannot appear in an object name as they are.
  const std::string name = UniqueName("one mutex/a\\b");
  // Opening does not create: with no lock file under the name the result is ENOENT.
  platform::OpenMutexResult missing = platform::OpenNamedMutex(name.c_str());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().nativeError, ENOENT);

  platform::NamedMutex created = Create(name);
  ASSERT_TRUE(created);
  platform::OpenMutexResult opened = platform::OpenNamedMutex(name.c_str());
  ASSERT_TRUE(opened.ok()) << opened.error().nativeError;

  // Through the second handle the owner thread takes it again; any other thread is kept out.
  ASSERT_EQ(platform::WaitForNamedMutex(created.get(), 0).value(), WaitStatus::kSignalled);
  EXPECT_EQ(platform::WaitForNamedMutex(opened->get(), 0).value(), WaitStatus::kSignalled);
  EXPECT_EQ(WaitAndReleaseOnOtherThread(opened->get(), kShortWait), WaitStatus::kTimedOut);
  // Ownership counts takes of the mutex, not of a handle: two takes need two releases, here one
  // through each handle.
  EXPECT_TRUE(platform::ReleaseNamedMutex(opened->get()).ok());
  EXPECT_TRUE(platform::ReleaseNamedMutex(created.get()).ok());

  // The child takes the lock, prints a line and keeps the lock until its input is closed. Waiting
  // for the line first rules out testing before the child owns it.
  ChildProcess holder(testing_support::MutexHolderProgram(), {name, "wait", "0"});
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(holder.WaitForLine("locked", kLineWait));
  EXPECT_EQ(platform::WaitForNamedMutex(created.get(), kShortWait).value(), WaitStatus::kTimedOut);
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
  ExpectTakenAndLetGo(created);
}

TEST_F(NamedMutexTest, ObjectBelongsToThisUserAlone) {
  const std::string name = UniqueName("owner");
  platform::NamedMutex created = Create(name);
  ASSERT_TRUE(created);
  StatusOfObject object = StatObject(name);
  ASSERT_TRUE(object.exists);
  EXPECT_EQ(object.status.st_mode & 07777, 0600u);
  EXPECT_EQ(object.status.st_uid, geteuid());
}

TEST_F(NamedMutexTest, OwnerThatDiesHoldingItHandsItOverAsAbandonedOnce) {
  struct Case {
    const char* owner;
    bool process;
  };
  for (const Case& c : {Case{"thread", false}, Case{"process", true}}) {
    SCOPED_TRACE(c.owner);
    const std::string name = UniqueName(std::string("abandoned-") + c.owner);
    platform::NamedMutex mutex = Create(name);
    ASSERT_TRUE(mutex);
    const ino_t object = StatObject(name).status.st_ino;
    if (c.process) {
      ChildProcess holder(testing_support::MutexHolderProgram(), {name, "die", "0"});
      ASSERT_TRUE(holder.WaitForLine("locked", kLineWait));
      // A child killed by signal 9 is reported as 128 + 9 = 137, which shows that it ended without
      // a chance to release.
      EXPECT_EQ(holder.Wait(), 128 + SIGKILL);
    } else {
      std::thread owner([&] {
        EXPECT_EQ(platform::WaitForNamedMutex(mutex.get(), kLongWait).value(),
                  WaitStatus::kSignalled);
      });
      // The join makes sure the thread has ended, without a release, before the wait below looks
      // for an abandoned mutex.
      owner.join();
    }

    EXPECT_EQ(platform::WaitForNamedMutex(mutex.get(), kLongWait).value(), WaitStatus::kAbandoned);
    EXPECT_TRUE(platform::ReleaseNamedMutex(mutex.get()).ok());
    ExpectTakenAndLetGo(mutex);

    // Closing the handle and opening by name again shows that the abandoned mark was cleared in
    // the shared object and not merely in this handle.
    mutex.reset();
    platform::OpenMutexResult reopened = platform::OpenNamedMutex(name.c_str());
    ASSERT_TRUE(reopened.ok()) << reopened.error().nativeError;
    EXPECT_EQ(platform::WaitForNamedMutex(reopened->get(), kLongWait).value(),
              WaitStatus::kSignalled);
    EXPECT_TRUE(platform::ReleaseNamedMutex(reopened->get()).ok());
    ChildProcess next(testing_support::MutexHolderProgram(), {name, "hold", "0"});
    EXPECT_EQ(next.Wait(), 0);
    // Repaired in place: the object was never replaced.
    EXPECT_EQ(StatObject(name).status.st_ino, object);
  }
}

TEST_F(NamedMutexTest, DamagedLockFileOfTheUsersOwnIsRepairedByTheNextCreator) {
  enum class Plant { kLinkToAFile, kEmpty, kGarbage, kNeverSetUp, kFolder };
  struct Case {
    const char* what;
    Plant plant;
  };
  const Case cases[] = {
      {"a link to another file", Plant::kLinkToAFile},
      {"empty: its creator died", Plant::kEmpty},
      {"someone's garbage", Plant::kGarbage},
      {"the right size, never set up", Plant::kNeverSetUp},
      {"an empty folder", Plant::kFolder},
  };
  const std::string victim =
      platform::posix::LockFolder() + "/link-target-" + std::to_string(getpid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = UniqueName("planted-" + std::to_string(&c - cases));
    ASSERT_TRUE(Create(UniqueName("folder")));  // makes the lock folder
    const std::string path = LockFilePath(name);
    if (c.plant == Plant::kLinkToAFile) {
      // Four bytes stand in the target, and its size is compared after the repair: a creator that
      // wrote its lock through the link would have changed it.
      int fd = open(victim.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, "keep", 4), 4);
      close(fd);
      ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    } else if (c.plant == Plant::kFolder) {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    } else {
      int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0) << errno;
      // Empty, 4096 bytes of 0xAB, or 64 zero bytes: the last has the size of a finished lock file
      // but none of its content.
      const size_t size = c.plant == Plant::kEmpty ? 0 : c.plant == Plant::kGarbage ? 4096 : 64;
      std::vector<unsigned char> bytes(size, c.plant == Plant::kGarbage ? 0xAB : 0);
      ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      close(fd);
    }

    // Opening has to refuse a damaged file and leave the repair to CreateNamedMutex, so it is
    // tried first, while the damage is still there.
    EXPECT_FALSE(platform::OpenNamedMutex(name.c_str()).ok()) << "opened a damaged lock";
    platform::OpenMutexResult created = platform::CreateNamedMutex(name.c_str());
    ASSERT_TRUE(created.ok()) << created.error().nativeError;
    // A repaired lock starts out free, so a wait of zero gets it and nothing is reported as
    // abandoned.
    EXPECT_EQ(platform::WaitForNamedMutex(created->get(), 0).value(), WaitStatus::kSignalled);
    EXPECT_TRUE(platform::ReleaseNamedMutex(created->get()).ok());
    EXPECT_TRUE(platform::OpenNamedMutex(name.c_str()).ok());
    StatusOfObject repaired = StatObject(name);
    ASSERT_TRUE(repaired.exists);
    EXPECT_TRUE(S_ISREG(repaired.status.st_mode));
    EXPECT_EQ(repaired.status.st_mode & 07777, 0600u);
    if (c.plant == Plant::kLinkToAFile) {
      struct stat target;
      ASSERT_EQ(stat(victim.c_str(), &target), 0);
      EXPECT_EQ(target.st_size, 4) << "the link's target was written";
      unlink(victim.c_str());
    }
  }
}

TEST_F(NamedMutexTest, LockFileOpenToOthersIsNarrowedAndKeepsItsMutex) {
  const std::string name = UniqueName("narrowed");
  platform::NamedMutex mutex = Create(name);
  ASSERT_TRUE(mutex);
  // The modes are widened while a handle is open. The next open has to narrow them without making
  // a new file, as a new one would split the users of the name between two mutexes.
  ASSERT_EQ(chmod(LockFilePath(name).c_str(), 0666), 0);
  ASSERT_EQ(chmod(platform::posix::LockFolder().c_str(), 0777), 0);
  // Held across the open, so the timeout on the second handle proves that both handles share one
  // mutex.
  ASSERT_EQ(platform::WaitForNamedMutex(mutex.get(), 0).value(), WaitStatus::kSignalled);

  platform::OpenMutexResult opened = platform::OpenNamedMutex(name.c_str());
  ASSERT_TRUE(opened.ok()) << opened.error().nativeError;
  EXPECT_EQ(WaitAndReleaseOnOtherThread(opened->get(), kShortWait), WaitStatus::kTimedOut)
      << "the open made a second mutex under the name";
  EXPECT_TRUE(platform::ReleaseNamedMutex(mutex.get()).ok());
  EXPECT_EQ(StatObject(name).status.st_mode & 07777, 0600u);
  struct stat folder;
  ASSERT_EQ(stat(platform::posix::LockFolder().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
}

TEST_F(NamedMutexTest, AnotherUserCanNeitherPlantNorBlockTheLock) {
  if (!testing_support::CanRunAsSecondUser()) GTEST_SKIP() << "needs root to switch to nobody";
  const std::string name = UniqueName("other-user");
  ASSERT_TRUE(Create(UniqueName("folder")));
  const std::string folder = platform::posix::LockFolder();
  const std::string path = LockFilePath(name);
  // What the attacker managed: one bit per way in.
  const int managed = testing_support::RunAsSecondUser([&] {
    int result = 0;
    // Bits 1, 2 and 4 mark a file, a link or a folder made in this user's place, 8 a shared lock
    // folder and 16 the other user's own lock taken.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) result |= 1;
    if (symlink("/etc/passwd", path.c_str()) == 0) result |= 2;
    if (mkdir(folder.c_str(), 0777) == 0) result |= 4;
    // Its own lock of that name lives in its own folder, apart from the victim's.
    platform::OpenMutexResult own = platform::CreateNamedMutex(name.c_str());
    if (own.ok() && platform::WaitForNamedMutex(own->get(), 0).value() == WaitStatus::kSignalled) {
      if (platform::posix::LockFolder() == folder) result |= 8;
      // Held while the child ends: abandoned, in the attacker's own folder.
      return result | 16;
    }
    return result;
  });
  ASSERT_GE(managed, 0) << "the child could not become nobody";
  // Bit 16 is left out because owning a lock in one's own folder is allowed: a result of 18 gives
  // 18 & 15 = 2, meaning the link was planted.
  EXPECT_EQ(managed & 15, 0) << "the other user reached the victim's lock (bits " << managed << ")";

  platform::OpenMutexResult victim = platform::CreateNamedMutex(name.c_str());
  ASSERT_TRUE(victim.ok()) << victim.error().nativeError;
  EXPECT_EQ(platform::WaitForNamedMutex(victim->get(), 0).value(), WaitStatus::kSignalled);
  EXPECT_TRUE(platform::ReleaseNamedMutex(victim->get()).ok());
}

TEST_F(NamedMutexTest, OwnerTakesItRecursivelyAndKeepsItUntilTheLastRelease) {
  platform::NamedMutex mutex = Create(UniqueName("recursive"));
  ASSERT_TRUE(mutex);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(platform::WaitForNamedMutex(mutex.get(), 0).value(), WaitStatus::kSignalled);
  }
  // Three takes less two releases leave one, so the other thread still times out; the release
  // after that frees it.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(platform::ReleaseNamedMutex(mutex.get()).ok());
  EXPECT_EQ(WaitAndReleaseOnOtherThread(mutex.get(), kShortWait), WaitStatus::kTimedOut);
  EXPECT_TRUE(platform::ReleaseNamedMutex(mutex.get()).ok());
  EXPECT_EQ(WaitAndReleaseOnOtherThread(mutex.get(), kLongWait), WaitStatus::kSignalled);
  EXPECT_FALSE(platform::ReleaseNamedMutex(mutex.get()).ok());
}

TEST_F(NamedMutexTest, ReleaseByAThreadThatDoesNotOwnItChangesNothing) {
  platform::NamedMutex mutex = Create(UniqueName("not-owner"));
  ASSERT_TRUE(mutex);
  // The first promise tells this thread that the mutex is held, and the second keeps the owner
  // holding it until the failed release has been checked.
  std::promise<void> locked;
  std::promise<void> letGo;
  std::thread owner([&] {
    EXPECT_EQ(platform::WaitForNamedMutex(mutex.get(), kLongWait).value(), WaitStatus::kSignalled);
    locked.set_value();
    letGo.get_future().wait();
    EXPECT_TRUE(platform::ReleaseNamedMutex(mutex.get()).ok());
  });
  locked.get_future().wait();
  platform::ReleaseResult stranger = platform::ReleaseNamedMutex(mutex.get());
  ASSERT_FALSE(stranger.ok());
  EXPECT_EQ(stranger.error().nativeError, EPERM);
  // The refused release must not have freed the mutex, so this thread cannot get it while the
  // owner still holds on.
  EXPECT_EQ(platform::WaitForNamedMutex(mutex.get(), kShortWait).value(), WaitStatus::kTimedOut);
  // Has to come before the join: the owner waits for it and would never end.
  letGo.set_value();
  owner.join();
  ExpectTakenAndLetGo(mutex);
}

TEST_F(NamedMutexTest, ClosingTheHandleLeavesTheMutexOwnedUntilItsOwnerEnds) {
  const std::string name = UniqueName("closed-while-held");
  platform::NamedMutex keeper = Create(name);
  ASSERT_TRUE(keeper);
  std::promise<void> closed;
  std::promise<void> finish;
  std::thread owner([&] {
    platform::NamedMutex mutex = platform::OpenNamedMutex(name.c_str()).value();
    ASSERT_TRUE(mutex);
    EXPECT_EQ(platform::WaitForNamedMutex(mutex.get(), kLongWait).value(), WaitStatus::kSignalled);
    // The handle goes while its thread still owns the mutex; the thread then stays alive, so that
    // closing and ending can be told apart.
    mutex.reset();
    closed.set_value();
    finish.get_future().wait();
  });
  closed.get_future().wait();
  EXPECT_EQ(platform::WaitForNamedMutex(keeper.get(), kShortWait).value(), WaitStatus::kTimedOut);
  finish.set_value();
  owner.join();
  // The thread's end is what gives the mutex up, and as abandoned, since no release took place.
  EXPECT_EQ(platform::WaitForNamedMutex(keeper.get(), kLongWait).value(), WaitStatus::kAbandoned);
  EXPECT_TRUE(platform::ReleaseNamedMutex(keeper.get()).ok());
}

// Takes the place of pthread_mutex_consistent and claims success without doing anything, so a
// robust mutex taken over from a dead owner stays inconsistent.
int SkipConsistent(pthread_mutex_t*) { return 0; }

TEST_F(NamedMutexTest, UnrecoverableMutexIsReplacedUnderTheSameName) {
  const std::string name = UniqueName("unrecoverable");
  platform::NamedMutex first = Create(name);
  ASSERT_TRUE(first);
  // Opened before the damage, so that two handles are left on the spoilt object and each has to
  // find its own way to the replacement.
  platform::OpenMutexResult second = platform::OpenNamedMutex(name.c_str());
  ASSERT_TRUE(second.ok());
  const ino_t spoiltObject = StatObject(name).status.st_ino;

  // An owner dies and the next one releases it without making it consistent: from then on glibc
  // refuses it to everyone, for good.
  std::thread([&] {
    EXPECT_EQ(platform::WaitForNamedMutex(first.get(), kLongWait).value(), WaitStatus::kSignalled);
  }).join();
  platform::ReplaceSystemCall<platform::SystemCall::kPthreadMutexConsistent>(&SkipConsistent);
  ASSERT_EQ(platform::WaitForNamedMutex(first.get(), kLongWait).value(), WaitStatus::kAbandoned);
  EXPECT_TRUE(platform::ReleaseNamedMutex(first.get()).ok());
  platform::RestoreSystemCall<platform::SystemCall::kPthreadMutexConsistent>();

  // The wait meets the unrecoverable object, puts a new file under the name and takes that, all
  // within the call; the caller sees an ordinary kSignalled.
  ExpectTakenAndLetGo(first);
  StatusOfObject replacement = StatObject(name);
  ASSERT_TRUE(replacement.exists);
  EXPECT_NE(replacement.status.st_ino, spoiltObject);

  // The other handle still maps the spoilt object; it moves to the replacement without taking the
  // name away again.
  EXPECT_EQ(platform::WaitForNamedMutex(second->get(), kLongWait).value(), WaitStatus::kSignalled);
  // An unchanged inode shows that the second handle joined the replacement. Making another would
  // leave the two handles each owning a different mutex of the same name.
  EXPECT_EQ(StatObject(name).status.st_ino, replacement.status.st_ino);
  EXPECT_EQ(WaitAndReleaseOnOtherThread(first.get(), kShortWait), WaitStatus::kTimedOut);
  EXPECT_TRUE(platform::ReleaseNamedMutex(second->get()).ok());

  ChildProcess holder(testing_support::MutexHolderProgram(), {name, "wait", "0"});
  ASSERT_TRUE(holder.WaitForLine("locked", kLineWait));
  EXPECT_EQ(platform::WaitForNamedMutex(first.get(), kShortWait).value(), WaitStatus::kTimedOut);
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
}

// The password database as it is, but with a home of this user's that is not there.
int GetpwuidWithoutHome(uid_t user, struct passwd* entry, char* buffer, size_t size,
                        struct passwd** found) {
  // Static because entry keeps the pointer after this function returns.
  static char missingHome[] = "/nonexistent-camera-test-home";
  const int rc = platform::OriginalSystemCall<platform::SystemCall::kGetpwuidR>()(
      user, entry, buffer, size, found);
  // Changed only after a successful lookup that found this user; other users' entries pass through
  // as they are.
  if (rc == 0 && *found != nullptr && user == geteuid()) entry->pw_dir = missingHome;
  return rc;
}

TEST(LockFolderWithoutHome, PlaceNoOtherUserCanTakeFirstOrARefusalNamingTheHolder) {
  if (!testing_support::CanRunAsSecondUser()) GTEST_SKIP() << "needs root to switch to nobody";
  const struct passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // Copied out at once, since getpwnam returns storage that a later lookup may overwrite.
  const uid_t other = nobody->pw_uid;
  const uid_t self = geteuid();
  enum class Folder { kMissing, kPrivate, kOpenToOthers, kOtherUsers };
  enum class Plant { kNothing, kOpenFolder, kLinkToItsFolder };
  struct Case {
    const char* what;
    Folder runtimeVariable;  // the folder $XDG_RUNTIME_DIR names
    Folder runUser;          // /run/user/UID
    Plant tmp;               // what the other user made at /tmp/.camera-plugin-UID
    const char* expected;    // the lock folder, or nullptr for a refusal
  };
  const std::string tmpFolder = "/tmp/.camera-plugin-" + std::to_string(self);
  const std::string runUser = "/run/user/" + std::to_string(self);
  const std::string runtime = "/tmp/runtime-of-the-user";
  const std::string inRuntime = runtime + "/.camera-plugin";
  const std::string inRunUser = runUser + "/.camera-plugin";
  // The order of preference is the folder of XDG_RUNTIME_DIR, then /run/user, then /tmp. The first
  // two are passed over when missing, open to others or another user's; at /tmp, the last place,
  // something planted means a refusal.
  const Case cases[] = {
      {"the runtime folder named", Folder::kPrivate, Folder::kPrivate, Plant::kOpenFolder,
       inRuntime.c_str()},
      {"a named one open to others is passed over", Folder::kOpenToOthers, Folder::kPrivate,
       Plant::kOpenFolder, inRunUser.c_str()},
      {"a named one of another user's is passed over", Folder::kOtherUsers, Folder::kPrivate,
       Plant::kNothing, inRunUser.c_str()},
      {"/run/user of another user's is passed over", Folder::kMissing, Folder::kOtherUsers,
       Plant::kNothing, tmpFolder.c_str()},
      {"/tmp, nothing planted", Folder::kMissing, Folder::kMissing, Plant::kNothing,
       tmpFolder.c_str()},
      {"/tmp, a folder planted", Folder::kMissing, Folder::kMissing, Plant::kOpenFolder, nullptr},
      {"/tmp, a link planted", Folder::kOpenToOthers, Folder::kOpenToOthers,
       Plant::kLinkToItsFolder, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The number returned names the step that failed: 70 and 71 for the setup, 1 to 3 for an
    // expected refusal and 4 to 7 for an expected folder.
    const int result = testing_support::InPrivateTmpAndRun([&] {
      auto make = [&](const std::string& path, Folder folder) {
        if (folder == Folder::kMissing) return true;
        const mode_t mode = folder == Folder::kOpenToOthers ? 0755 : 0700;
        const uid_t owner = folder == Folder::kOtherUsers ? other : self;
        // The umask can take bits from mkdir's mode, so chmod sets it again; a group of -1 leaves
        // the group as it is.
        return mkdir(path.c_str(), mode) == 0 && chmod(path.c_str(), mode) == 0 &&
               chown(path.c_str(), owner, static_cast<gid_t>(-1)) == 0;
      };
      if (mkdir("/run/user", 0755) != 0 || !make(runtime, c.runtimeVariable) ||
          !make(runUser, c.runUser)) {
        return 70;
      }
      if (c.runtimeVariable == Folder::kMissing) {
        unsetenv("XDG_RUNTIME_DIR");
      } else {
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      }
      if (c.tmp != Plant::kNothing) {
        // The planting is done by the second user so that the folder or link belongs to that user;
        // chmod undoes what the umask took away.
        const int planted = testing_support::RunAsSecondUser([&] {
          if (c.tmp == Plant::kOpenFolder) {
            return mkdir(tmpFolder.c_str(), 0777) == 0 && chmod(tmpFolder.c_str(), 0777) == 0 ? 0
                                                                                              : 1;
          }
          return mkdir("/tmp/its-own", 0777) == 0 && chmod("/tmp/its-own", 0777) == 0 &&
                         symlink("/tmp/its-own", tmpFolder.c_str()) == 0
                     ? 0
                     : 1;
        });
        if (planted != 0) return 71;
      }
      // Takes the home directory out of the choice, which leaves the three places the cases
      // describe.
      platform::ReplaceSystemCall<platform::SystemCall::kGetpwuidR>(&GetpwuidWithoutHome);
      const std::string folder = platform::posix::LockFolder();
      platform::OpenMutexResult created = platform::CreateNamedMutex("camera-place-test");
      if (c.expected == nullptr) {
        if (created.ok()) return 1;
        const std::string why = platform::DescribeNamedMutexFailure(created.error().nativeError);
        std::fprintf(stderr, "refusal: %s\n", why.c_str());
        if (why.find(tmpFolder) == std::string::npos || why.find("nobody") == std::string::npos) {
          return 2;
        }
        struct stat unused;
        // lstat leaves only the last component unfollowed, so with a planted link this looks
        // inside the other user's folder and would find a lock file put there.
        if (lstat((tmpFolder + "/" + platform::posix::LockFileName("camera-place-test")).c_str(),
                  &unused) == 0) {
          return 3;
        }
        return 0;
      }
      std::fprintf(stderr, "lock folder: %s\n", folder.c_str());
      if (folder != c.expected) return 4;
      if (!created.ok()) return 5;
      if (platform::WaitForNamedMutex(created->get(), 0).value() != WaitStatus::kSignalled ||
          !platform::ReleaseNamedMutex(created->get()).ok()) {
        return 6;
      }
      struct stat status;
      if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
          status.st_uid != self || (status.st_mode & 07777) != 0700) {
        return 7;
      }
      return 0;
    });
    // Without a mount namespace no case can run, so the whole test is skipped and not counted as
    // failed.
    if (result == testing_support::kNoPrivateMounts) GTEST_SKIP() << "no mount namespace to be had";
    EXPECT_EQ(result, 0);
  }
}

}  // namespace
