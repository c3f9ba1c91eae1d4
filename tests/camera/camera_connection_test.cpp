/*
 * Drives a camera connection against the simulated camera module and checks when it opens and
 * closes the module, how references are counted, and what its lock returns when the module, the
 * library or the mutex cannot be had. The simulated module counts the commands and closes it
 * receives, so a call that should have stopped short of it shows up as a changed count. Faults
 * come from the simulated module or from replaced system calls, and child processes act as rival
 * holders of the camera mutex. The last test covers reading the stall limit from the environment.
 */
#include "camera/camera_connection.h"

#include <gtest/gtest.h>

#include <memory>

#include "camera/transfer_stall_limit.h"
#include "platform/system_calls.h"
#include "support/camera_connection_probe.h"
#include "support/child_process.h"
#include "support/os_faults.h"
#include "support/simulated_camera.h"

namespace {

using camera::CameraConnection;
using testing_support::ChildProcess;
using testing_support::kTestLockTimeoutMilliseconds;

class CameraConnectionTest : public testing_support::SimulatedCameraTest {
protected:
  // The real system calls go back before the base class cleans up, so a test that stopped at a
  // failed assertion with a fault still in place does not pass that fault on to the clean-up.
  void TearDown() override {
    platform::ResetSystemCalls();
    SimulatedCameraTest::TearDown();
  }

  // A connection opened the way the service opens it, with one reference held.
  CameraConnection* OpenConnection() {
    // A new connection counts no references: the AddRef below makes the count 1, so a test's next
    // AddRef returns 2 and the Release that balances this one returns 0.
    CameraConnection* connection = CameraConnection::Create(kTestLockTimeoutMilliseconds);
    connection->Open();
    connection->AddRef();
    return connection;
  }
};

TEST_F(CameraConnectionTest, OpensModuleAndFirstSourceAndClosesOnLastRelease) {
  // Two children are listed, yet one source open is expected below: the connection takes the first
  // and leaves the second alone.
  const int32_t childIds[] = {42, 43};
  SimcamSetModuleChildren(2, childIds, 2);
  CameraConnection* connection = OpenConnection();
  EXPECT_TRUE(connection->IsOpen());
  ASSERT_NE(connection->Source(), nullptr);
  EXPECT_EQ(SimcamCommandCount(camera::kCommandOpenModule), 1u);
  EXPECT_EQ(SimcamCommandCount(camera::kCommandOpenSource), 1u);
  // The source is opened as a child of the module, so the object the command names is the module,
  // not the source that comes out of it.
  EXPECT_EQ(SimcamLastObject(camera::kCommandOpenSource),
            reinterpret_cast<Word>(connection->Module()));

  EXPECT_EQ(connection->AddRef(), 2);
  // Going from 2 to 1 must leave the module open for the remaining holder; the close belongs to
  // the step from 1 to 0.
  EXPECT_EQ(connection->Release(), 1);
  EXPECT_EQ(SimcamCloseCount(), 0u);
  EXPECT_EQ(connection->Release(), 0);
  EXPECT_EQ(SimcamCloseCount(), 1u);
  EXPECT_FALSE(SimcamIsOpen());
}

TEST_F(CameraConnectionTest, ModuleWithoutChildrenStaysClosedAndNeverLocks) {
  struct Case {
    const char* what;
    int32_t count;
    bool withIds;
  };
  // The last case claims one child but gives no array to read its ID from, so a positive count
  // alone must not lead to a source open.
  const Case cases[] = {
      {"no children", 0, true}, {"negative count", -1, true}, {"no child ID array", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimcamReset();
    const int32_t ids[] = {5};
    SimcamSetModuleChildren(c.count, c.withIds ? ids : nullptr, c.withIds ? 1 : 0);
    CameraConnection* connection = OpenConnection();
    EXPECT_FALSE(connection->IsOpen());
    EXPECT_EQ(SimcamCommandCount(camera::kCommandOpenSource), 0u);
    // The module is closed at once, so a later connection's open is the only one.
    EXPECT_EQ(SimcamCloseCount(), 1u);
    // A failed Lock and the Unlock after it must both stay inside the connection. Callers may
    // therefore pair the two without checking the result first.
    const uint64_t callsBefore = SimcamEntryCalls();
    EXPECT_EQ(connection->Lock(), 0);
    connection->Unlock();
    EXPECT_EQ(SimcamEntryCalls(), callsBefore);
    EXPECT_EQ(connection->Release(), 0);
    // Still one close: the module was closed while opening failed, and the last Release must not
    // close it a second time.
    EXPECT_EQ(SimcamCloseCount(), 1u);
  }
}

TEST_F(CameraConnectionTest, ModuleErrorWhileOpeningLeavesConnectionClosed) {
  struct Case {
    uint32_t failingCommand;
    uint64_t closesExpected;
  };
  // An error in the open itself leaves no module to close; one in the source open does.
  const Case cases[] = {{camera::kCommandOpenModule, 0}, {camera::kCommandOpenSource, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failingCommand);
    SimcamReset();
    SimcamFailOnCommand(c.failingCommand, 1);
    CameraConnection* connection = OpenConnection();
    EXPECT_FALSE(connection->IsOpen());
    EXPECT_EQ(SimcamCloseCount(), c.closesExpected);
    EXPECT_EQ(connection->Lock(), 0);
    connection->Unlock();
    // With the faults cleared, a close sent by the last Release would reach a working module and
    // be counted, so the unchanged count shows that none was sent.
    SimcamClearFaults();
    EXPECT_EQ(connection->Release(), 0);
    EXPECT_EQ(SimcamCloseCount(), c.closesExpected);
    EXPECT_TRUE(testing_support::CameraLockIsFree());
  }
}

TEST_F(CameraConnectionTest, MissingLibraryOrEntryStillCountsReferencesAndClosesTheMutex) {
  struct Case {
    const char* what;
    void (*fail)();
  };
  const Case cases[] = {
      {"no library", &testing_support::FailLibraryLoads},
      {"no entry", &testing_support::FailSymbolLookups},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimcamReset();
    c.fail();
    CameraConnection* connection = OpenConnection();
    // The fault is needed only while the connection opens. What follows runs on the real calls, so
    // a failed Lock comes from the state of the connection and not from the injected fault.
    platform::ResetSystemCalls();
    EXPECT_FALSE(connection->IsOpen());
    EXPECT_FALSE(camera::CameraConnectionProbe::HasEntry(*connection));
    EXPECT_FALSE(camera::CameraConnectionProbe::HasLibrary(*connection));
    // The mutex exists although the library does not, so the Lock below returns 0 for want of a
    // module entry and not for want of a mutex.
    ASSERT_TRUE(camera::CameraConnectionProbe::HasMutex(*connection));
    EXPECT_EQ(connection->Lock(), 0);
    connection->Unlock();
    EXPECT_EQ(connection->AddRef(), 2);
    EXPECT_EQ(connection->Release(), 1);
    EXPECT_EQ(connection->Release(), 0);
    EXPECT_EQ(SimcamEntryCalls(), 0u);
  }
}

TEST_F(CameraConnectionTest, LockHeldByAnotherProcessFailsWithoutReachingTheModule) {
  CameraConnection* connection = OpenConnection();
  // The rival has to be another process because the mutex nests within a thread: a hold taken here
  // would let the connection's Lock succeed.
  ChildProcess holder(testing_support::BuiltProgram("tests/support/mutex_holder"),
                      {camera::CameraMutexName(), "wait", "0"});
  ASSERT_TRUE(holder.WaitForLine("locked", 10000));
  EXPECT_EQ(connection->Lock(), 0);
  connection->Unlock();
  // The Unlock after the failed Lock has not released the other process's hold.
  EXPECT_FALSE(testing_support::CameraLockIsFree());

  // End of input is what the waiting holder exits on. Its exit is awaited before the next Lock, so
  // that Lock finds the mutex free.
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(connection->Lock(), 1);
  connection->Unlock();
  EXPECT_TRUE(testing_support::CameraLockIsFree());
  connection->Release();
}

TEST_F(CameraConnectionTest, HolderDyingWithTheLockGivesOneFailedLockThenWorks) {
  CameraConnection* connection = OpenConnection();
  ChildProcess holder(testing_support::BuiltProgram("tests/support/mutex_holder"),
                      {camera::CameraMutexName(), "die", "0"});
  ASSERT_TRUE(holder.WaitForLine("locked", 10000));
  // The holder must be gone before the Lock below; while it still lived, the Lock would run into
  // its timeout instead of finding an abandoned mutex.
  EXPECT_NE(holder.Wait(), 0);
  // Abandoned: not a success, but the Unlock that follows frees the lock.
  EXPECT_EQ(connection->Lock(), 0);
  connection->Unlock();
  EXPECT_EQ(connection->Lock(), 1);
  connection->Unlock();
  EXPECT_TRUE(testing_support::CameraLockIsFree());
  connection->Release();
}

}  // namespace

namespace {

// A host may take the camera lock itself around its calls (camhost does, to tell a busy camera
// from none). The plug-in's own Lock then nests in it, and nothing the plug-in does, a failed
// Lock included, may let go of the host's hold.
TEST_F(CameraConnectionTest, AHoldOfTheCallingThreadOutlivesEveryOperationInsideIt) {
  struct Case {
    const char* what;
    bool cameraThere;
  };
  for (const Case& c : {Case{"no camera module", false}, Case{"a camera", true}}) {
    SCOPED_TRACE(c.what);
    SimcamReset();
    AddPictures({5, 6}, 3000);
    // The service has not loaded the library yet, so failing the load here still takes the camera
    // away from the account created below.
    if (!c.cameraThere) testing_support::FailLibraryLoads();
    platform::OpenMutexResult host = platform::CreateNamedMutex(camera::CameraMutexName().c_str());
    ASSERT_TRUE(host.ok());
    // A wait of zero is enough because nobody holds the mutex at this point.
    ASSERT_EQ(platform::WaitForNamedMutex(host->get(), 0).value(),
              platform::WaitStatus::kSignalled);
    {
      std::unique_ptr<Account> account = CreateAccount();
      ASSERT_TRUE(account);
      // Without a camera there is still an account, with an empty list, and its Refresh reports
      // -1.
      EXPECT_EQ(account->GetItemCount(), c.cameraThere ? 2 : 0);
      if (c.cameraThere) {
        char path[512];
        EXPECT_EQ(account->GetItemAt(0)->GetImageFile(path, sizeof path, 1, nullptr, 0, 0), 0);
      }
      EXPECT_EQ(account->Refresh(), c.cameraThere ? 0 : -1);
      EXPECT_FALSE(testing_support::CameraLockIsFree()) << "the host's hold was let go";
    }
    // Dropping the service is one more operation inside the host's hold, so the lock is checked
    // again after it.
    service.reset();
    platform::ResetSystemCalls();
    EXPECT_FALSE(testing_support::CameraLockIsFree());
    // One release by the host frees the mutex. Had the plug-in left one of its nested holds
    // behind, the lock would still be taken here.
    EXPECT_TRUE(platform::ReleaseNamedMutex(host->get()).ok());
    EXPECT_TRUE(testing_support::CameraLockIsFree());
    // The next case starts from a working service, as the first one did.
    service = std::make_unique<plugin::CameraAccountService>(0, 0, kTestLockTimeoutMilliseconds);
  }
}

}  // namespace

namespace {

// The test build's stall limit comes from the test run, within the shipped one; anything else
// there leaves the shipped limit, so that no test run can make a transfer wait longer than a
// user's would.
TEST(TransferStallLimitTest, TestBuildTakesAPositiveLimitUpToTheShippedOne) {
  struct Case {
    const char* given;  // null: not set
    uint32_t limit;
  };
  // 30000 is the shipped limit itself and 30001 the first value past it. "250ms" is refused whole
  // instead of being read as 250.
  const Case cases[] = {
      {"250", 250},
      {"30000", camera::kTransferStallMilliseconds},
      {nullptr, camera::kTransferStallMilliseconds},
      {"", camera::kTransferStallMilliseconds},
      {"0", camera::kTransferStallMilliseconds},
      {"250ms", camera::kTransferStallMilliseconds},
      {"-5", camera::kTransferStallMilliseconds},
      {"30001", camera::kTransferStallMilliseconds},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given != nullptr ? c.given : "(not set)");
    testing_support::ScopedEnvironment environment;
    environment.Set(camera::kTestTransferStallVariable, c.given);
    EXPECT_EQ(camera::TransferStallLimitMilliseconds(), c.limit);
  }
}

}  // namespace
