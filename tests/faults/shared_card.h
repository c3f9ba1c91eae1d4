// A card folder that this process and the camera_worker processes it starts serve as one camera,
// with a camera lock and a session file of their own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "faults/card_pictures.h"
#include "faults/private_lock.h"
#include "support/child_process.h"
#include "support/simulated_camera.h"
#include "support/temp_folder.h"

namespace faults {

class SharedCardTest : public testing_support::SimulatedCameraTest {
protected:
  void SetUp() override {
    SimulatedCameraTest::SetUp();
    // Children inherit the environment: the same card, session file, camera lock and TMP.
    environment.Set("SIMCAM_CARD", card.path().c_str());
    environment.Set("SIMCAM_SESSION_FILE", SessionFile().c_str());
    environment.Set(kLockNameVariable, UsePrivateLock().name.c_str());
    ASSERT_EQ(SimcamUseCardFolder(card.path().c_str()), 1);
  }
  void TearDown() override {
    SimulatedCameraTest::TearDown();
    platform::ResetSystemCalls();
    unlink(CurrentPrivateLock().path.c_str());
  }

  // Another process takes the camera lock at once and lets it go.
  static bool LockFreeForAnotherProcess() {
    testing_support::ChildProcess holder(testing_support::MutexHolderProgram(),
                                         {CurrentPrivateLock().name, "hold", "0"});
    return holder.WaitForLine("locked", 5000) && holder.Wait() == 0;
  }

  void AddCardPictures(int count) {
    for (int i = 0; i < count; ++i) PutCardPicture(card.path(), PictureName(i));
  }
  static std::string PictureName(int i) { return "P" + std::to_string(100 + i) + ".JPG"; }

  std::string SessionFile() const { return temp.Join("sessions"); }
  // Where the simulated modules note sessions that met another process's.
  std::string OverlapsFile() const { return SessionFile() + ".overlaps"; }

  static std::string WorkerProgram() {
    return testing_support::BuiltProgram("tests/faults/camera_worker");
  }

  testing_support::TempFolder card;
};

}  // namespace faults
